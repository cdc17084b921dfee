#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "replace/descriptor.h"
#include "replace/directory_syncs.h"
#include "replace/file_outcome.h"
#include "replace/file_place.h"
#include "replace/interrupts.h"
#include "replace/move.h"
#include "replace/move_watch.h"
#include "replace/read_lease.h"
#include "replace/temporary_file.h"
#include "translate/line_reader.h"
#include "translate/run_options.h"
#include "translate/source_comparison.h"
#include "translate/text_output.h"

// One file's translation, from the look at its name to its move, in steps:
//
//   look       the directory that holds the name, opened once; the name's
//              status, without following a link; the file opened, and its
//              read lease taken
//   translate  the text read and translated, and held against the file's
//              own bytes: nothing is written while they are the same; at the
//              first byte that differs the temporary file is made beside the
//              file and the identical beginning copied into it; then the
//              file's owner, attributes, mode and times go over to it
//   sync       the temporary file, bytes and attributes, on the disk
//   begin_move the temporary file named, the file, its name and that name
//              checked once more, and mv started, the lease held
//   end_move   once mv has ended, the move judged; the lease held until
//              then
//
// A step that ends the file's life answers with its verdict; look and
// translate answer nothing when the next step is due, and so does
// begin_move once mv runs. Dropped before its end, a translation takes
// its temporary file with it and leaves the file as it was.
class pending_translation final : private block_sink {
public:
    // name and options must outlive this.
    pending_translation(const char* name, const run_options& options);
    ~pending_translation();
    pending_translation(const pending_translation&) = delete;
    pending_translation& operator=(const pending_translation&) = delete;

    std::optional<verdict> look();
    // The file the look found, by its status.
    const struct stat& status() const { return status_; }

    std::optional<verdict> translate();
    // Whether its temporary file has had a name from the start (a file
    // system that makes no unnamed ones): it should not wait for its move.
    bool named_early() const { return temp_.named(); }
    std::int64_t bytes_written() const { return written_; }

    // Asks for the sync; its failure is told in begin_move, in the file's
    // turn.
    void sync();
    // Call both with the interrupts held. What mv says goes to output, or
    // without one to standard error as it says it. The file's directory is
    // watched from here until end_move; every event of the watch is to be
    // handed to noticed() meanwhile, and all that came before mv ended
    // before end_move.
    std::optional<verdict> begin_move(const mv_program& mv, std::optional<mv_output> output, move_watch& watch,
                                      interrupts_held& held);
    // The mv begin_move started, until end_move.
    started_mv& mover() { return *mover_; }
    // Takes note of what the watch saw; true when it was another program's
    // change of the name before mv's own rename, and mv should be stopped.
    bool noticed(const move_watch::event& seen);
    verdict end_move(directory_syncs& syncs, interrupts_held& held);

private:
    std::optional<verdict> translate_with(line_reader& reader, source_comparison& comparison);
    std::optional<io_failure> take(const unsigned char* bytes, std::size_t count) override;
    std::optional<io_failure> begin_temporary(std::int64_t identical);
    verdict judge_move(const or_failure<mv_end>& moved, directory_syncs& syncs, interrupts_held& held);
    std::optional<verdict> judge_change(directory_syncs& syncs, interrupts_held& held);
    void stop_watching();
    verdict failed(const io_failure& failure, failure_stage stage = failure_stage::work);
    verdict ending(file_outcome outcome, notice::kind what);
    verdict not_replaced(const std::string& reason);
    verdict temporary_lost(interrupts_held& held);

    const char* name_;
    const run_options& options_;
    file_place place_;
    struct stat status_ {};
    descriptor source_;
    read_lease lease_;
    temporary_file temp_;
    // While the text is read: the translation held against the file's
    // bytes until they differ.
    source_comparison* compared_ = nullptr;
    std::int64_t written_ = 0;  // bytes of the whole translation
    bool changed_ = false;      // found written to, or longer than its status said, as it was read
    bool synced_ = false;
    std::optional<io_failure> sync_failure_;
    std::optional<started_mv> mover_;
    // The move window, as the watch saw it: another program's change of the
    // name before mv's own rename (whose halves share a cookie), the worst
    // one.
    enum class change { none, attributes, written, name };
    move_watch* watcher_ = nullptr;
    int watch_ = -1;
    std::optional<std::uint32_t> own_cookie_;
    bool own_rename_seen_ = false;
    std::vector<std::uint32_t> others_moving_;  // cookies of other names' renames in the directory
    int unpaired_moves_in_ = 0;                 // renames onto the name whose first half was not seen
    change changed_meanwhile_ = change::none;
};
