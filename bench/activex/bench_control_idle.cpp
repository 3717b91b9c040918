// What the control costs a host while its page does not change: the host process's CPU time per
// second (all its threads, the engine's included, and the main thread alone) with a QPAXCtrl
// showing a page, beside a plain GtkDrawingArea pumped by the same 20 ms timer, in a window of
// the same size on the same display.
//
//   bench_control_idle control URL [SECONDS]    the control, once it shows URL's page
//   bench_control_idle area [SECONDS]           the plain drawing area
//
// The measurement starts 8 s after the program did (the control's page shown by then), so that
// programs started together are measured over the same seconds.
//
// Prints one line: "<what> cpu_ms_per_s <process> main_ms_per_s <main thread> engine_ms_per_s
// <engine thread> wakeups_per_s <process> engine_wakeups_per_s <engine thread> draws_per_s
// <draws>". CPU time is the scheduler's nanoseconds; a wake-up is a thread that slept and was
// woken (a voluntary context switch: preemptions by other programs are left out, they come with
// the machine's load). Needs a display (bench/activex/idle_cpu.sh starts one).
#include "activex/qpax.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <unistd.h>
#include <string>

namespace {

constexpr int kWidth = 800, kHeight = 480;
constexpr guint kTimerMs = 20;     // the control's pump
constexpr int kStartMs = 8000;     // after the program started, before the measurement

struct Run {
    bool control = false;
    int seconds = 10;
    int draws = 0;
    int state = 0;
    bool viewShown = false;
    double cpu0 = 0, main0 = 0, engine0 = 0;
    long wakeups0 = 0, engineWakeups0 = 0;
    int draws0 = 0;
};
Run g_run;

struct Threads {
    double cpuMs = 0, engineCpuMs = 0; // all threads, the engine's ("qp-engine")
    long wakeups = 0, engineWakeups = 0;
};

// The process's threads as the scheduler accounts them.
Threads threads() {
    Threads t;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks) return t;
    while (dirent *e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        char name[64] = "";
        if (FILE *f = std::fopen((dir + "/comm").c_str(), "r")) {
            if (!std::fgets(name, sizeof name, f)) name[0] = 0;
            std::fclose(f);
        }
        const bool engine = std::strncmp(name, "qp-engine", 9) == 0;
        unsigned long long ns = 0;
        if (FILE *f = std::fopen((dir + "/schedstat").c_str(), "r")) {
            if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
            std::fclose(f);
        }
        long voluntary = 0;
        if (FILE *f = std::fopen((dir + "/status").c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &voluntary) == 1) break;
            std::fclose(f);
        }
        t.cpuMs += ns / 1e6;
        t.wakeups += voluntary;
        if (engine) t.engineCpuMs += ns / 1e6, t.engineWakeups += voluntary;
    }
    closedir(tasks);
    return t;
}

double mainThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

gboolean countDraw(GtkWidget *, cairo_t *, gpointer) {
    g_run.draws++;
    return FALSE;
}

gboolean areaDraw(GtkWidget *, cairo_t *cr, gpointer) {
    g_run.draws++;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    return FALSE;
}

// The drawing area's pump: the timer fires and finds nothing to do, as the control's does.
gboolean areaTick(gpointer) {
    return G_SOURCE_CONTINUE;
}

gboolean measured(gpointer) {
    const double s = g_run.seconds;
    const double main = mainThreadCpuMs();
    const Threads t = threads();
    std::printf("%s cpu_ms_per_s %.2f main_ms_per_s %.2f engine_ms_per_s %.2f wakeups_per_s %.2f "
                "engine_wakeups_per_s %.2f draws_per_s %.2f\n",
                g_run.control ? "control" : "drawing-area", (t.cpuMs - g_run.cpu0) / s, (main - g_run.main0) / s,
                (t.engineCpuMs - g_run.engine0) / s, (t.wakeups - g_run.wakeups0) / s,
                (t.engineWakeups - g_run.engineWakeups0) / s, (g_run.draws - g_run.draws0) / s);
    std::fflush(stdout);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

gboolean startMeasuring(gpointer) {
    if (g_run.control && (!g_run.viewShown || g_run.state < 5)) {
        std::fprintf(stderr, "bench_control_idle: the page was not shown within %d ms\n", kStartMs);
        std::exit(1);
    }
    const Threads t = threads();
    g_run.main0 = mainThreadCpuMs();
    g_run.cpu0 = t.cpuMs;
    g_run.engine0 = t.engineCpuMs;
    g_run.wakeups0 = t.wakeups;
    g_run.engineWakeups0 = t.engineWakeups;
    g_run.draws0 = g_run.draws;
    g_timeout_add(static_cast<guint>(g_run.seconds * 1000), measured, nullptr);
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || (std::strcmp(argv[1], "control") == 0 && argc < 3)) {
        std::fprintf(stderr, "usage: bench_control_idle control URL [SECONDS] | area [SECONDS]\n");
        return 2;
    }
    g_run.control = std::strcmp(argv[1], "control") == 0;
    const int secondsArg = g_run.control ? 3 : 2;
    if (argc > secondsArg) g_run.seconds = std::max(1, std::atoi(argv[secondsArg]));
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bench_control_idle: no display\n");
        return 1;
    }
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    if (g_run.control) {
        GtkWidget *ctrl = qpax_ctrl_new();
        g_signal_connect(ctrl, "draw", G_CALLBACK(countDraw), nullptr);
        g_signal_connect(ctrl, "status-changed",
                         G_CALLBACK(+[](QPAXCtrl *, int state, gpointer) { g_run.state = state; }), nullptr);
        g_signal_connect(ctrl, "view-changed", G_CALLBACK(+[](QPAXCtrl *, const char *view, gpointer) {
                             g_run.viewShown = view && *view;
                         }), nullptr);
        gtk_container_add(GTK_CONTAINER(window), ctrl);
        qpax_ctrl_navigate(QPAX_CTRL(ctrl), argv[2]);
    } else {
        GtkWidget *area = gtk_drawing_area_new();
        g_signal_connect(area, "draw", G_CALLBACK(areaDraw), nullptr);
        gtk_container_add(GTK_CONTAINER(window), area);
        g_timeout_add(kTimerMs, areaTick, nullptr);
    }
    g_timeout_add(kStartMs, startMeasuring, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    gtk_widget_destroy(window);
    return 0;
}
