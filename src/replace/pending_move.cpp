#include "replace/pending_translation.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "replace/file_metadata.h"
#include "replace/interrupts.h"
#include "replace/source_file.h"

// The last step of one file's translation: its move, from the last checks
// before mv starts to the judgement once mv has ended, with the watch on
// its name in between.

void pending_translation::stop_watching() {
    if (watcher_ != nullptr && watch_ >= 0) {
        watcher_->unwatch(watch_);
    }
    watch_ = -1;
}

// In the file's turn: the moves before it are started.
std::optional<verdict> pending_translation::begin_move(const mv_program& mv, std::optional<mv_output> output,
                                                       move_watch& watch, interrupts_held& held) {
    // A signal that came as the moves before it ran ends the run before
    // another starts.
    held.let_pending_through();
    // Watched before the last checks, so that no change between them and
    // mv's rename goes unseen.
    watcher_ = &watch;
    watch_ = watch.watch(place_.directory());
    // On the disk before it takes the file's name, times and owner too: a
    // power cut after the move then finds the whole translation, never an
    // empty or partial file under the name.
    if (!synced_) {
        sync();
    }
    if (sync_failure_) {
        return failed(*sync_failure_);
    }
    // From its naming until mv's outcome is known, an interrupt waits (the
    // caller holds it): the file is then either the old one or the
    // translation, never missing, and the temporary file either removed or
    // moved.
    if (!temp_.named()) {
        if (std::optional<io_failure> naming = temp_.name_it()) {
            held.let_pending_through();
            return failed(*naming);
        }
    }
    const struct stat& temp_status = temp_.made_status();

    // Just before the move, with the lease still held: the file must still
    // be unchanged, the name must still hold what was read, and the
    // temporary name what was written. A broken lease tells of a program
    // that opened the file to write; its size and times tell of the rest,
    // a change of mode, owner, times or attributes among them, which opens
    // nothing and which the translation, made with the old ones, would
    // undo. A check that cannot be made says so, and the translation is
    // kept: nothing is known to be wrong with it.
    const or_failure<bool> unwritten =
        lease_.broken() ? or_failure<bool>(false) : unchanged_since(source_.get(), status_);
    const or_failure<bool> name_holds_file =
        unwritten.failed() ? unwritten : still_names(place_.directory(), place_.leaf(), status_);
    if (name_holds_file.failed()) {
        held.let_pending_through();
        return not_replaced(error_text(name_holds_file.failure().error));
    }
    if (!unwritten.value() || !name_holds_file.value()) {
        temp_.discard();
        held.let_pending_through();
        return ending(file_outcome::not_judged, notice::kind::changed);
    }
    const or_failure<bool> name_holds_temp =
        still_names(place_.directory(), temp_.leaf(), temp_status, static_cast<off_t>(written_));
    if (name_holds_temp.failed()) {
        held.let_pending_through();
        return not_replaced(error_text(name_holds_temp.failure().error));
    }
    if (!name_holds_temp.value()) {
        return temporary_lost(held);
    }

    or_failure<started_mv> started =
        start_move(mv, place_.directory(), temp_.leaf(), place_.leaf(), held.child_mask(), std::move(output));
    if (started.failed()) {
        held.let_pending_through();
        if (is_shortage(started.failure().error)) {
            // No memory or descriptor to start mv with: the run's trouble,
            // as at any other step, and the file as it was, nothing beside
            // it.
            temp_.discard();
            verdict v = ending(file_outcome::shortage, notice::kind::failure);
            v.message.error = started.failure().error;
            return v;
        }
        return not_replaced(mv_failure_reason(started.failure()));
    }
    mover_.emplace(std::move(started.value()));
    return std::nullopt;
}

bool pending_translation::noticed(const move_watch::event& seen) {
    if (watch_ < 0 || own_rename_seen_) {
        // After its own rename the name is the translation's: a change of
        // it undoes nothing.
        return false;
    }
    change now = change::none;
    if ((seen.mask & IN_Q_OVERFLOW) != 0) {
        // Events were lost: any of them may have been a change of the name.
        now = change::name;
    } else if (seen.watch != watch_) {
        return false;
    } else if ((seen.mask & IN_MOVED_FROM) != 0 && seen.name != place_.leaf()) {
        // The first half of a rename: the tool's own, or another program's
        // file on its way, perhaps onto the name.
        if (temp_.named() && seen.name == temp_.leaf()) {
            own_cookie_ = seen.cookie;
        } else {
            others_moving_.push_back(seen.cookie);
        }
        return false;
    } else if (seen.name == place_.leaf()) {
        if ((seen.mask & IN_MOVED_TO) != 0 && own_cookie_ && seen.cookie == *own_cookie_) {
            own_rename_seen_ = true;
            return false;
        }
        if ((seen.mask & IN_MOVED_TO) != 0 &&
            std::find(others_moving_.begin(), others_moving_.end(), seen.cookie) == others_moving_.end()) {
            // A rename onto the name whose first half was not seen: from
            // another directory, or the tool's own whose first half the
            // kernel did not report. Judged once mv has ended.
            ++unpaired_moves_in_;
            return mover_ && mover_->running();
        }
        now = (seen.mask & (IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE)) != 0 ? change::name
              : (seen.mask & IN_MODIFY) != 0                                           ? change::written
                                                                                       : change::attributes;
    }
    changed_meanwhile_ = std::max(changed_meanwhile_, now);
    return now != change::none && mover_ && mover_->running();
}

// Once its mv has ended (or now: it is waited for here), the move judged,
// with the interrupts held until its outcome is known. What mv said goes
// with the file's word, in its turn.
verdict pending_translation::end_move(directory_syncs& syncs, interrupts_held& held) {
    const or_failure<mv_end> moved = finish_move(*mover_);
    std::optional<verdict> changed = judge_change(syncs, held);
    stop_watching();
    verdict v = changed ? std::move(*changed) : judge_move(moved, syncs, held);
    v.mv_words = mover_->words();
    mover_.reset();
    // A move that mv made and failed, or one it never made, is this
    // file's trouble alone: the run goes on with the next file.
    if (v.outcome == file_outcome::replacement_failed) {
        v.outcome = file_outcome::move_failed;
    }
    return v;
}

// Another program changed the name in the move window, before mv's own
// rename: mv was stopped as soon as that was seen. When it had not renamed
// yet, its temporary file goes, and the file stays as the other program
// made it. When it had, the other program's change is undone: a change of
// attributes is carried over from the old file, still open, to the
// translation; a name replaced or removed, or the file written to, is
// said. Nothing when there was no such change, or when what the names hold
// now says nothing sure (judged as any move is).
std::optional<verdict> pending_translation::judge_change(directory_syncs& syncs, interrupts_held& held) {
    if (changed_meanwhile_ == change::none && unpaired_moves_in_ == 0) {
        return std::nullopt;
    }
    const struct stat& temp_status = temp_.made_status();
    const or_failure<bool> temp_after = still_names(place_.directory(), temp_.leaf(), temp_status);
    const or_failure<bool> name_after = still_names(place_.directory(), place_.leaf(), temp_status);
    // Once mv has renamed, one rename onto the name was its own, seen or
    // not; another besides it was another program's.
    const bool renamed = !temp_after.failed() && !temp_after.value() && !name_after.failed() && name_after.value();
    if (renamed && !own_rename_seen_ && unpaired_moves_in_ > 0) {
        --unpaired_moves_in_;
    }
    if (unpaired_moves_in_ > 0) {
        changed_meanwhile_ = change::name;
    }
    if (changed_meanwhile_ == change::none) {
        return std::nullopt;
    }
    if (!temp_after.failed() && temp_after.value()) {
        temp_.discard();
        held.let_pending_through();
        return ending(file_outcome::not_judged, notice::kind::changed);
    }
    if (!renamed) {
        return std::nullopt;
    }
    temp_.moved();
    held.let_pending_through();
    if (changed_meanwhile_ == change::attributes) {
        struct stat now {};
        if (fstat(source_.get(), &now) == 0) {
            copy_metadata(source_.get(), now, temp_.fd(), temp_status);
        }
    }
    syncs.moved_into(place_, source_.get());
    lease_.release_by_closing(source_);
    switch (changed_meanwhile_) {
    case change::name:
        return ending(file_outcome::written_during_move, notice::kind::replaced_during_move);
    case change::written:
        return ending(file_outcome::written_during_move, notice::kind::written_during_move);
    case change::attributes:
    case change::none:
        break;
    }
    return ending(file_outcome::translated, notice::kind::nothing);
}

verdict pending_translation::judge_move(const or_failure<mv_end>& moved, directory_syncs& syncs,
                                        interrupts_held& held) {
    const struct stat& temp_status = temp_.made_status();
    // Judged by the temporary name: once mv said it was done and the name
    // holds the translation no more, the move happened, whatever stands
    // under the file's name by now (another program may have replaced it
    // since). mv may also move it and then fail (a warning it could not
    // write): the file's name holding the translation says so. A status
    // that cannot be taken is no proof either way: mv's word, or the file's
    // name holding the translation, still is.
    const or_failure<bool> temp_after = still_names(place_.directory(), temp_.leaf(), temp_status);
    const bool mv_said_done = !moved.failed() && moved.value().ended == mv_end::how::success;
    if (temp_after.failed() || !temp_after.value()) {
        const or_failure<bool> name_after =
            mv_said_done ? or_failure<bool>(true) : still_names(place_.directory(), place_.leaf(), temp_status);
        if (!name_after.failed() && name_after.value()) {
            temp_.moved();
            held.let_pending_through();
            // A program that opened the file for writing while mv ran may
            // have opened the old one: what it writes is not in the
            // translation. Asked of the kernel before the lease goes.
            const bool opened_meanwhile = lease_.broken();
            syncs.moved_into(place_, source_.get());
            lease_.release_by_closing(source_);
            if (opened_meanwhile || lease_.broken()) {
                return ending(file_outcome::written_during_move, notice::kind::written_during_move);
            }
            return ending(file_outcome::translated, notice::kind::nothing);
        }
        if (!temp_after.failed()) {
            return temporary_lost(held);
        }
    }
    // An interrupt that waited removes the temporary file now, as it would
    // have before the move; otherwise it is kept, and the user told where.
    held.let_pending_through();
    return not_replaced(temp_after.failed() ? std::string(error_text(temp_after.failure().error))
                                            : mv_failure_reason(moved));
}
