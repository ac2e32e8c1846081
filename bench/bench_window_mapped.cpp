// Starts a program and reports how long it took until its first top-level window was mapped on
// the X display:  bench_window_mapped LOG PROGRAM [ARGS...]  prints "PID MILLISECONDS" as soon
// as it knows (milliseconds -1 when no window came within 60 s), then waits for the program to
// end and reaps it. The program's output goes to LOG and its input is /dev/null.
// Without a window manager every top-level window is a child of the root window, so the root's
// MapNotify events show it.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_window_mapped LOG PROGRAM [ARGS...]\n");
        return 2;
    }
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "bench_window_mapped: no X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    // Round trip, so that no map can slip in before the selection holds.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));

    const int log = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, STDIN_FILENO);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    close(log);

    long ms = -1;
    pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
    const auto deadline = started + std::chrono::seconds(60);
    while (ms < 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        xcb_generic_event_t *event = xcb_poll_for_event(x);
        if (!event) {
            if (xcb_connection_has_error(x))
                break;
            poll(&fd, 1, int(left.count()));
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (!map->override_redirect)  // menus and tool tips do not count
                ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                         .count();
        }
        std::free(event);
    }
    std::printf("%d %ld\n", int(pid), ms);
    std::fclose(stdout);
    xcb_disconnect(x);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
