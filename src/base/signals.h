// The signals that stop a run, named once: for the run's handler (src/driver/stop.cpp),
// for the threads that leave them to the run (the FMS writer, the unpacker) and for
// the workers of a run of many weeks. Under the tape reader and the output layer both.
#pragma once

#include <array>
#include <csignal>

// An interrupt from the console, a request to end, a hangup.
inline constexpr std::array<int, 3> stop_signals{SIGINT, SIGTERM, SIGHUP};

// The stop signals and SIGALRM, the alarm that an interrupted run starts to break a
// call that waits: what a thread of the run blocks, so that both reach the run, and
// what a worker of a run of many weeks sets back to its default.
inline constexpr std::array<int, 4> stop_signals_and_alarm{stop_signals[0], stop_signals[1], stop_signals[2],
                                                           SIGALRM};

// The signals of `signals` as a set, for sigprocmask and pthread_sigmask.
template <size_t n>
inline sigset_t signal_set(const std::array<int, n>& signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : signals)
        sigaddset(&set, sig);
    return set;
}
