/* host.c - a C host of the control as a GTK program writes it, driven by the end-to-end tests
 * (screen.py, embedding.py): a window that holds a QPAXCtrl opened on an address.
 *
 *   host [--fields] URL WIDTH HEIGHT
 *
 * --fields puts the host's own text above the control: a label and an entry holding "batch 12".
 * Prints the control's signals, one a line ("view-changed Main.teq", "error 0" ...; those of a
 * second control begin with "[1] "), and takes commands on standard input, one a line:
 *   where [1]       prints "origin X Y W H": the control's place on the screen and its size
 *   resize W H      resizes the window
 *   hide, show      hides or shows the window
 *   navigate URL    qpax_ctrl_navigate()
 *   navigate 1 URL  the same on the second control
 *   enabled [1] 0|1 sets the control's enabled property
 *   hold            from the next url-changed on, the host is busy: its main loop stops right
 *                   after the control's tick that said it (and confirmed the jump), until the
 *                   next line; it prints "held" when it stops
 *   destroy         destroys the control and prints "destroyed"
 *   create          a new control in its place, opened on URL
 *   add URL         a second control beside the first, opened on URL
 *   entry           prints "entry TEXT": the entry's text
 *   focus           prints "focus control|control 1|entry|other|none": the window's focus widget
 *   exit N          exit(N) with the control alive
 *   quit            leaves the main loop with the control alive; the program then ends (0)
 * Built in the tree with the build's sanitizers, and by the install test against the installed
 * control alone:  cc host.c $(pkg-config --cflags --libs qpax)
 */
#include <qpax.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static GtkWidget *window, *area, *entry, *viewer, *second;
static const char *startUrl;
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

static const char *prefix(QPAXCtrl *ctrl) {
    return GTK_WIDGET(ctrl) == second ? "[1] " : "";
}

static void sayText(QPAXCtrl *ctrl, const char *text, gpointer signal) {
    printf("%s%s %s\n", prefix(ctrl), (const char *)signal, text);
    fflush(stdout);
    if (holdNext && strcmp((const char *)signal, "url-changed") == 0) {
        holdNext = FALSE;
        /* First of all that runs once the tick that emits this has ended. */
        g_timeout_add_full(G_PRIORITY_HIGH, 0, hold, NULL, NULL);
    }
}

static void sayNumber(QPAXCtrl *ctrl, int value, gpointer signal) {
    printf("%s%s %d\n", prefix(ctrl), (const char *)signal, value);
    fflush(stdout);
}

/* A control that says its signals, packed into the area and opened on url. */
static GtkWidget *newControl(const char *url) {
    GtkWidget *ctrl = qpax_ctrl_new();
    g_signal_connect(ctrl, "url-changed", G_CALLBACK(sayText), "url-changed");
    g_signal_connect(ctrl, "view-changed", G_CALLBACK(sayText), "view-changed");
    g_signal_connect(ctrl, "status-changed", G_CALLBACK(sayNumber), "status-changed");
    g_signal_connect(ctrl, "error", G_CALLBACK(sayNumber), "error");
    gtk_box_pack_start(GTK_BOX(area), ctrl, TRUE, TRUE, 0);
    gtk_widget_show(ctrl);
    qpax_ctrl_navigate(QPAX_CTRL(ctrl), url);
    return ctrl;
}

static const char *focusName(void) {
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(window));
    if (!focus) return "none";
    if (focus == viewer) return "control";
    if (focus == second) return "control 1";
    return focus == entry ? "entry" : "other";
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
    int code;
    if ((strcmp(line, "where") == 0 && viewer) || (strcmp(line, "where 1") == 0 && second)) {
        GtkWidget *ctrl = line[5] ? second : viewer;
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(ctrl), &x, &y);
        GtkAllocation a;
        gtk_widget_get_allocation(ctrl, &a);
        printf("origin %d %d %d %d\n", x, y, a.width, a.height);
        fflush(stdout);
    } else if (sscanf(line, "resize %d %d", &w, &h) == 2) {
        gtk_window_resize(GTK_WINDOW(window), w, h);
    } else if (strcmp(line, "hide") == 0) {
        gtk_widget_hide(window);
    } else if (strcmp(line, "show") == 0) {
        gtk_widget_show(window);
    } else if (strncmp(line, "navigate 1 ", 11) == 0 && second) {
        qpax_ctrl_navigate(QPAX_CTRL(second), line + 11);
    } else if (strncmp(line, "enabled ", 8) == 0) {
        GtkWidget *ctrl = strncmp(line + 8, "1 ", 2) == 0 ? second : viewer;
        if (ctrl) g_object_set(ctrl, "enabled", line[strlen(line) - 1] == '1', NULL);
    } else if (strncmp(line, "navigate ", 9) == 0 && viewer) {
        qpax_ctrl_navigate(QPAX_CTRL(viewer), line + 9);
    } else if (strcmp(line, "hold") == 0) {
        holdNext = TRUE;
    } else if (strcmp(line, "destroy") == 0 && viewer) {
        gtk_widget_destroy(viewer);
        viewer = NULL;
        printf("destroyed\n");
        fflush(stdout);
    } else if (strcmp(line, "create") == 0 && !viewer) {
        viewer = newControl(startUrl);
        gtk_box_reorder_child(GTK_BOX(area), viewer, 0);
    } else if (strncmp(line, "add ", 4) == 0 && !second) {
        second = newControl(line + 4);
    } else if (strcmp(line, "entry") == 0 && entry) {
        printf("entry %s\n", gtk_entry_get_text(GTK_ENTRY(entry)));
        fflush(stdout);
    } else if (strcmp(line, "focus") == 0) {
        printf("focus %s\n", focusName());
        fflush(stdout);
    } else if (sscanf(line, "exit %d", &code) == 1) {
        exit(code);
    } else if (strcmp(line, "quit") == 0) {
        gtk_main_quit();
    }
    g_free(line);
    return G_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
    const gboolean fields = argc == 5 && strcmp(argv[1], "--fields") == 0;
    if (fields) argv++, argc--;
    if (argc != 4) {
        fprintf(stderr, "usage: host [--fields] URL WIDTH HEIGHT\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    startUrl = argv[1];
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quillpane control");
    gtk_window_set_default_size(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));
    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (fields) {
        GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), "batch 12");
        gtk_box_pack_start(GTK_BOX(row), gtk_label_new("Batch"), FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), entry, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);
    }
    area = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_set_homogeneous(GTK_BOX(area), TRUE);
    gtk_box_pack_start(GTK_BOX(column), area, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), column);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    viewer = newControl(startUrl);
    if (entry) gtk_widget_grab_focus(entry);
    in = g_io_channel_unix_new(0);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP, command, NULL);
    gtk_main();
    printf("left\n");
    return 0;
}
