// What the control costs a host while its page does not change: the host process's CPU time per
// second (all its threads, the engine's included, and the main thread alone) with a QPAXCtrl
// showing a page, beside a plain GtkDrawingArea pumped by the same 20 ms timer, in a window of
// the same size on the same display.
//
//   bench_control_idle control URL [SECONDS]    the control, once it shows URL's page
//   bench_control_idle area [SECONDS]           the plain drawing area
//
// Prints one line: "<what> cpu_ms_per_s <process> main_ms_per_s <main thread> engine_ms_per_s
// <engine thread> draws_per_s <draws>". Needs a display (bench/activex/idle_cpu.sh starts one).
#include "activex/qpax.h"

#include <sys/resource.h>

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
constexpr int kSettleMs = 3000;    // after the page is shown, before the measurement

struct Run {
    bool control = false;
    int seconds = 10;
    int draws = 0;
    int state = 0;
    bool viewShown = false;
    double cpu0 = 0, main0 = 0, engine0 = 0;
    int draws0 = 0;
};
Run g_run;

double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double mainThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The engine thread names itself "qp-engine"; its CPU time from /proc (user + system ticks).
double engineThreadCpuMs() {
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    double ms = 0;
    const double tick = 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
    while (dirent *e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        char name[64] = "";
        if (FILE *f = std::fopen((dir + "/comm").c_str(), "r")) {
            if (!std::fgets(name, sizeof name, f)) name[0] = 0;
            std::fclose(f);
        }
        if (std::strncmp(name, "qp-engine", 9) != 0) continue;
        if (FILE *f = std::fopen((dir + "/stat").c_str(), "r")) {
            char line[1024] = "";
            if (std::fgets(line, sizeof line, f)) {
                // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
                const char *p = std::strrchr(line, ')');
                unsigned long utime = 0, stime = 0;
                if (p && std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
                    ms += (utime + stime) * tick;
            }
            std::fclose(f);
        }
    }
    closedir(tasks);
    return ms;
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
    std::printf("%s cpu_ms_per_s %.2f main_ms_per_s %.2f engine_ms_per_s %.2f draws_per_s %.2f\n",
                g_run.control ? "control" : "drawing-area", (processCpuMs() - g_run.cpu0) / s,
                (mainThreadCpuMs() - g_run.main0) / s, (engineThreadCpuMs() - g_run.engine0) / s,
                (g_run.draws - g_run.draws0) / s);
    std::fflush(stdout);
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

gboolean startMeasuring(gpointer) {
    g_run.cpu0 = processCpuMs();
    g_run.main0 = mainThreadCpuMs();
    g_run.engine0 = engineThreadCpuMs();
    g_run.draws0 = g_run.draws;
    g_timeout_add(static_cast<guint>(g_run.seconds * 1000), measured, nullptr);
    return G_SOURCE_REMOVE;
}

// The measurement starts once the page is drawn and has settled.
void pageProgress() {
    static bool armed = false;
    if (armed || !g_run.viewShown || g_run.state < 5) return;
    armed = true;
    g_timeout_add(kSettleMs, startMeasuring, nullptr);
}

gboolean giveUp(gpointer) {
    std::fprintf(stderr, "bench_control_idle: the page was not shown within 60 s\n");
    std::exit(1);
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
        g_signal_connect(ctrl, "status-changed", G_CALLBACK(+[](QPAXCtrl *, int state, gpointer) {
                             g_run.state = state;
                             pageProgress();
                         }), nullptr);
        g_signal_connect(ctrl, "view-changed", G_CALLBACK(+[](QPAXCtrl *, const char *view, gpointer) {
                             g_run.viewShown = view && *view;
                             pageProgress();
                         }), nullptr);
        gtk_container_add(GTK_CONTAINER(window), ctrl);
        qpax_ctrl_navigate(QPAX_CTRL(ctrl), argv[2]);
        g_timeout_add_seconds(60, giveUp, nullptr);
    } else {
        GtkWidget *area = gtk_drawing_area_new();
        g_signal_connect(area, "draw", G_CALLBACK(areaDraw), nullptr);
        gtk_container_add(GTK_CONTAINER(window), area);
        g_timeout_add(kTimerMs, areaTick, nullptr);
        g_timeout_add(kSettleMs, startMeasuring, nullptr);
    }
    gtk_widget_show_all(window);
    gtk_main();
    gtk_widget_destroy(window);
    return 0;
}
