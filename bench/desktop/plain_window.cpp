// The start-up benchmark's peer: a plain GTK 3 program with a menu bar, a tool bar and a status
// bar around a picture in a scrolled window, sized to the picture, as a GTK developer writes it.
// With --counter, the idle benchmark's peer: the same bars around a number redrawn once a second.
//   bench_plain_window PICTURE.png | --counter
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Main fills these before the main loop runs, and activate reads them from inside it. The pointer
// is argv's own string, so nothing frees it.
const char *g_picture = nullptr;
bool g_counter = false;
int g_count = 0;

// Increments before printing, so the label goes from its initial "0" to "1" on the first tick. GTK
// copies the text, which lets the buffer live on the stack. The return value keeps the timer
// running.
gboolean tick(gpointer label) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", ++g_count);
    gtk_label_set_text(GTK_LABEL(label), text);
    return G_SOURCE_CONTINUE;
}

void activate(GtkApplication *app, gpointer) {
    GtkWidget *window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), "Plain");
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);

    GtkWidget *menubar = gtk_menu_bar_new();
    for (const char *title : {"_File", "_View", "_Web", "_Help"}) {
        GtkWidget *top = gtk_menu_item_new_with_mnemonic(title);
        GtkWidget *menu = gtk_menu_new();
        // No handler is connected to the items: they are there to be built and drawn.
        for (const char *item : {"_Open...", "_Print...", "E_xit"})
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_mnemonic(item));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(menubar), top);
    }
    GtkWidget *toolbar = gtk_toolbar_new();
    gtk_toolbar_set_style(GTK_TOOLBAR(toolbar), GTK_TOOLBAR_ICONS);
    for (const char *icon : {"document-open", "document-print", "view-refresh", "help-about"}) {
        GtkToolItem *b = gtk_tool_button_new(nullptr, icon);
        gtk_tool_button_set_icon_name(GTK_TOOL_BUTTON(b), icon);
        gtk_toolbar_insert(GTK_TOOLBAR(toolbar), b, -1);
    }
    GtkWidget *scroller = gtk_scrolled_window_new(nullptr, nullptr);
    // Without propagation a scrolled window asks for only a small minimum; with it, an 800 x 480
    // picture opens the window large enough to show it whole.
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    GtkWidget *image = g_counter ? gtk_label_new("0") : gtk_image_new_from_file(g_picture);
    if (g_counter) {
        // The fixed request keeps the layout still as the number gains digits.
        gtk_widget_set_size_request(image, 640, 480);
        g_timeout_add_seconds(1, tick, image);
    }
    // Pins the child to the top left at its own size; otherwise spare room would centre its
    // content.
    gtk_widget_set_halign(image, GTK_ALIGN_START);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_container_add(GTK_CONTAINER(scroller), image);
    GtkWidget *statusbar = gtk_statusbar_new();
    gtk_statusbar_push(GTK_STATUSBAR(statusbar), 0, "Ready");

    gtk_box_pack_start(GTK_BOX(box), menubar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), toolbar, FALSE, FALSE, 0);
    // Only the scroller expands, so the bars keep their natural heights.
    gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), statusbar, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show_all(window);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    g_counter = std::strcmp(argv[1], "--counter") == 0;
    g_picture = argv[1];
    // Non-unique: each start opens its own window in its own process instead of activating an
    // instance already running.
    GtkApplication *app = gtk_application_new("org.kestrelwork.PlainWindow", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    // GApplication gets the program name alone: it would reject "--counter" as an unknown option
    // and take a picture path as a file to open, and activate would not run.
    char *gtkArgv[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(app), 1, gtkArgv);
    g_object_unref(app);
    return status;
}
