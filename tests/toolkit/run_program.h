// Runs one of the test programs in a child process and collects its exit
// code, standard output and standard error.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// Forks and execs a program, then drains its two output pipes into strings before reaping it.
// run_program only prefixes the build's program directory and hands over to run_program_at. The
// call blocks until both streams end and the child exits; code stays -1 if a pipe can't be made.
struct ProgramRun {
    int code = -1;  // exit code, or 128 + signal
    std::string out;
    std::string err;
};

// The program file at path (a copy elsewhere, say, with nothing beside it).
inline ProgramRun run_program_at(const std::string& path, const std::vector<std::string>& args,
                                 const std::vector<std::pair<std::string, std::string>>& env = {})
{
    int out_pipe[2], err_pipe[2];
    ProgramRun run;
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return run;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]), close(out_pipe[1]), close(err_pipe[0]), close(err_pipe[1]);
        // Set before the loop over env, so a caller's entry of the same name wins.
        setenv("QZPC_DISPLAY", "headless", 1);
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // While the parent holds a write end, read never reports end of file and the loop below can't
    // finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_fds = 2;
    // Both pipes are drained together, since a child blocks once an unread one fills.
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other stream carries on alone.
                fds[i].fd = -1;
                open_fds--;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by SIGSEGV (11) gives 139.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A program of the build.
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& env = {})
{
    return run_program_at(std::string(QZ_TEST_BIN_DIR) + "/" + program, args, env);
}
