#pragma once

#include <utility>
#include <variant>

// A call that failed: which file it was about, and the errno it failed
// with. Every step that reads or writes answers with nothing or one of
// these (std::optional<io_failure>), or with its result or one of these
// (or_failure<T>): the step that failed says so where it fails, and on
// which file, so that no caller has to work out afterwards which side it
// was, nor read errno after the fact.
struct io_failure {
    enum class file {
        source,           // the file read: its look, its open, its reads
        output,           // where a translation goes, as the text's own sink knows it
        temporary,        // the temporary file a translation is written to
        directory,        // the directory that holds a name
        standard_output,  // the listing, the filter's text, a report
        mover,            // the mv that moves a translation: it could not be started
        mover_wait,       // the wait for that mv: how it ended is not known
    };
    file on;
    int error;  // never 0
};

// The failure of the call just made, from errno, on the file it was about.
io_failure failure_on(io_failure::file on);

// The system's message for error_number, or a fixed text for a number the
// system has no message for.
const char* error_text(int error_number);

// A step's result, or the failure that stopped it.
template <class T>
class or_failure {
public:
    // cppcheck-suppress noExplicitConstructor
    or_failure(T value) : held_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    // cppcheck-suppress noExplicitConstructor
    or_failure(io_failure failure) : held_(failure) {}  // NOLINT(google-explicit-constructor)

    bool failed() const { return std::holds_alternative<io_failure>(held_); }
    const io_failure& failure() const { return std::get<io_failure>(held_); }
    const T& value() const { return std::get<T>(held_); }
    T& value() { return std::get<T>(held_); }

private:
    std::variant<T, io_failure> held_;
};
