/* host.c - a C host of the control as a GTK program writes it, driven by the end-to-end test
 * (screen.py): a window that holds a QPAXCtrl opened on an address.
 *
 *   host URL WIDTH HEIGHT
 *
 * Prints the control's signals, one a line ("view-changed Main.teq", "error 0" ...), and takes
 * commands on standard input, one a line:
 *   where           prints "origin X Y W H": the control's place on the screen and its size
 *   resize W H      resizes the window
 *   hide, show      hides or shows the window
 *   navigate URL    qpax_ctrl_navigate()
 *   hold            from the next url-changed on, the host is busy: its main loop stops right
 *                   after the control's tick that said it (and confirmed the jump), until the
 *                   next line; it prints "held" when it stops
 *   quit            leaves the main loop with the control alive; the program then ends (0)
 * Built in the tree with the build's sanitizers, and by the install test against the installed
 * control alone:  cc host.c $(pkg-config --cflags --libs qpax)
 */
#include <qpax.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static GtkWidget *window, *viewer;
static GIOChannel *in;
static gboolean holdNext; /* hold the main loop after the next url-changed */

/* A busy host: nothing of the main loop runs (the control's timer neither) until a line comes. */
static gboolean hold(gpointer data) {
    (void)data;
    printf("held\n");
    fflush(stdout);
    gchar *line = NULL;
    g_io_channel_read_line(in, &line, NULL, NULL, NULL);
    g_free(line);
    return G_SOURCE_REMOVE;
}

static void sayText(QPAXCtrl *ctrl, const char *text, gpointer signal) {
    (void)ctrl;
    printf("%s %s\n", (const char *)signal, text);
    fflush(stdout);
    if (holdNext && strcmp((const char *)signal, "url-changed") == 0) {
        holdNext = FALSE;
        /* First of all that runs once the tick that emits this has ended. */
        g_timeout_add_full(G_PRIORITY_HIGH, 0, hold, NULL, NULL);
    }
}

static void sayNumber(QPAXCtrl *ctrl, int value, gpointer signal) {
    (void)ctrl;
    printf("%s %d\n", (const char *)signal, value);
    fflush(stdout);
}

static gboolean command(GIOChannel *in, GIOCondition condition, gpointer data) {
    (void)condition, (void)data;
    gchar *line = NULL;
    if (g_io_channel_read_line(in, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
        gtk_main_quit(); /* the test has gone */
        return G_SOURCE_REMOVE;
    }
    g_strchomp(line);
    int w, h;
    if (strcmp(line, "where") == 0) {
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(viewer), &x, &y);
        GtkAllocation a;
        gtk_widget_get_allocation(viewer, &a);
        printf("origin %d %d %d %d\n", x, y, a.width, a.height);
        fflush(stdout);
    } else if (sscanf(line, "resize %d %d", &w, &h) == 2) {
        gtk_window_resize(GTK_WINDOW(window), w, h);
    } else if (strcmp(line, "hide") == 0) {
        gtk_widget_hide(window);
    } else if (strcmp(line, "show") == 0) {
        gtk_widget_show(window);
    } else if (strncmp(line, "navigate ", 9) == 0) {
        qpax_ctrl_navigate(QPAX_CTRL(viewer), line + 9);
    } else if (strcmp(line, "hold") == 0) {
        holdNext = TRUE;
    } else if (strcmp(line, "quit") == 0) {
        gtk_main_quit();
    }
    g_free(line);
    return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: host URL WIDTH HEIGHT\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quillpane control");
    gtk_window_set_default_size(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));
    viewer = qpax_ctrl_new();
    g_signal_connect(viewer, "url-changed", G_CALLBACK(sayText), "url-changed");
    g_signal_connect(viewer, "view-changed", G_CALLBACK(sayText), "view-changed");
    g_signal_connect(viewer, "status-changed", G_CALLBACK(sayNumber), "status-changed");
    g_signal_connect(viewer, "error", G_CALLBACK(sayNumber), "error");
    gtk_container_add(GTK_CONTAINER(window), viewer);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    qpax_ctrl_navigate(QPAX_CTRL(viewer), argv[1]);
    in = g_io_channel_unix_new(0);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP, command, NULL);
    gtk_main();
    printf("left\n");
    return 0;
}
