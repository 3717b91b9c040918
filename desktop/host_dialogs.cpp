// GTK dialogs for the engine's host hooks.
#include "desktop/host_dialogs.h"

#include "desktop/main_calls.h"
#include "foundation/host_hooks.h"
#include "foundation/strings.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace {

// Answers the engine's requests for message boxes, the address prompt, file choosers and the
// clipboard with GTK. DLG_install registers the hooks; each hook copies its arguments, passes a
// lambda to MAIN_call and, where there is a text to return, copies it into the caller's buffer
// after that call comes back. The lambdas run the GTK code and read this parent window without a
// lock, which is why it belongs to one thread. Results too large for an int travel in a heap block
// that the hook and its lambda share.
GtkWindow *g_parent = nullptr; // main thread only

// Both texts are captured by value, so the lambda never looks at the caller's pointers. A null
// text becomes an empty string first, because std::string can't be built from null.
int messageBoxHook(void *, const char *text, const char *caption, int style) {
    std::string t = text ? text : "", c = caption ? caption : "";
    // The low four bits of style pick the button set, and the fallback is the answer when the
    // dialog gives none. It matches the default branch of DLG_messageBox: a yes/no box cut short
    // by shutdown reads as No, just like one closed without a choice.
    const int fallback = (style & 0xF) == HOST_MB_YESNO ? HOST_ID_NO : (style & 0xF) == HOST_MB_OKCANCEL ? HOST_ID_CANCEL : HOST_ID_OK;
    return MAIN_call([t, c, style] { return DLG_messageBox(t.c_str(), c.c_str(), style); }, -1, fallback);
}

// Builds one row, label in column 0 and entry in column 1, and returns the entry so that the
// caller can read its text after the dialog has run. The grid owns both widgets once they are
// attached.
GtkWidget *addField(GtkGrid *grid, int row, const char *label, const std::string &text) {
    GtkWidget *name = gtk_label_new_with_mnemonic(label);
    gtk_widget_set_halign(name, GTK_ALIGN_END);
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
    // Enter in the field triggers the dialog's default response, which promptUrlHook sets to OK.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 40);
    gtk_widget_set_hexpand(entry, TRUE);
    // The underscore in the label only makes a mnemonic; this link is what moves the focus to the
    // entry when it is used.
    gtk_label_set_mnemonic_widget(GTK_LABEL(name), entry);
    gtk_grid_attach(grid, name, 0, row, 1, 1);
    gtk_grid_attach(grid, entry, 1, row, 1, 1);
    return entry;
}

// The work handed to the main thread holds what it reads and writes by a shared pointer, never
// the caller's locals: the caller may have gone (its bound passed, or shutdown) by the time the
// work runs or ends.

// The address prompt: the host and the path of the start page; a full URL typed as the path
// is taken as it stands.
int promptUrlHook(void *, char *host, int hostSize, char *path, int pathSize) {
    // The current values prefill the fields, so host and path must both be non-null, terminated
    // strings.
    auto texts = std::make_shared<std::pair<std::string, std::string>>(host, path);
    const int ok = MAIN_call(
        [texts] {
            std::string &hostText = texts->first, &pathText = texts->second;
            GtkWidget *dialog = gtk_dialog_new_with_buttons("Configuration", g_parent, GTK_DIALOG_MODAL, "_Cancel",
                                                            GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            GtkWidget *grid = gtk_grid_new();
            gtk_container_set_border_width(GTK_CONTAINER(grid), 8);
            gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
            gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
            GtkWidget *hostEntry = addField(GTK_GRID(grid), 0, "_Host:", hostText);
            GtkWidget *pathEntry = addField(GTK_GRID(grid), 1, "_Path:", pathText);
            gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);
            // gtk_dialog_run shows the dialog itself but not widgets added to its content area, so
            // the grid has to be shown here.
            gtk_widget_show_all(dialog);
            const int response = gtk_dialog_run(GTK_DIALOG(dialog));
            if (response == GTK_RESPONSE_OK) {
                // The entry owns the returned text, so it must be copied before the dialog is
                // destroyed.
                hostText = gtk_entry_get_text(GTK_ENTRY(hostEntry));
                pathText = gtk_entry_get_text(GTK_ENTRY(pathEntry));
            }
            gtk_widget_destroy(dialog);
            return response == GTK_RESPONSE_OK ? 1 : 0;
        },
        -1, 0);
    // On Cancel or the fallback the caller's buffers keep what they held.
    if (!ok) return 0;
    STR_copy(host, texts->first.c_str(), hostSize);
    STR_copy(path, texts->second.c_str(), pathSize);
    return 1;
}

// "Label|pattern|Label|pattern||" into the chooser's filters.
void addFilters(GtkFileChooser *chooser, const char *filter) {
    // For "Text|*.txt;*.log|All|*|" the first round finds bar 4 and end 16 and adds two patterns
    // under "Text"; the second starts at 17, takes "All" with "*", and leaves at 23, the length,
    // which ends the loop.
    std::string f = filter ? filter : "";
    size_t at = 0;
    while (at < f.size()) {
        const size_t bar = f.find('|', at);
        // An empty label ends the list, which is how the closing double bar stops it; a label
        // without a pattern is dropped.
        if (bar == std::string::npos || bar == at) break;
        const size_t end = f.find('|', bar + 1);
        const std::string label = f.substr(at, bar - at);
        const std::string patterns = f.substr(bar + 1, (end == std::string::npos ? f.size() : end) - bar - 1);
        GtkFileFilter *ff = gtk_file_filter_new();
        gtk_file_filter_set_name(ff, label.c_str());
        size_t p = 0;
        // A trailing semicolon leaves p equal to the size, where substr still yields an empty
        // piece that is skipped; the break below then ends the loop.
        while (p <= patterns.size()) {
            const size_t semi = patterns.find(';', p);
            const std::string one = patterns.substr(p, (semi == std::string::npos ? patterns.size() : semi) - p);
            if (!one.empty()) gtk_file_filter_add_pattern(ff, one.c_str());
            if (semi == std::string::npos) break;
            p = semi + 1;
        }
        // The chooser takes over the new filter's floating reference, so nothing is released here.
        gtk_file_chooser_add_filter(chooser, ff);
        if (end == std::string::npos) break;
        at = end + 1;
    }
}

// Common body of the three chooser hooks. It returns 1 with the path in out, or 0 with out
// untouched when the user cancels, the choice has no local file name or the path doesn't fit.
int chooseFile(GtkFileChooserAction action, const char *title, char *out, int size, const char *defaultName,
               const char *filter, const char *initialDir) {
    struct Choice {
        std::string title, name, flt, dir, chosen;
    };
    auto c = std::make_shared<Choice>(Choice{title ? title : "", defaultName ? defaultName : "", filter ? filter : "",
                                             initialDir ? initialDir : "", ""});
    const int ok = MAIN_call(
        [c, action] {
            const std::string &name = c->name, &flt = c->flt, &dir = c->dir;
            std::string &chosen = c->chosen;
            GtkWidget *dialog = gtk_file_chooser_dialog_new(c->title.c_str(), g_parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                            action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open",
                                                            GTK_RESPONSE_ACCEPT, nullptr);
            GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
            if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
                gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
                if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
            }
            if (!dir.empty()) gtk_file_chooser_set_current_folder(chooser, dir.c_str());
            addFilters(chooser, flt.c_str());
            int result = 0;
            if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
                // GTK returns null for a choice without a local path, and otherwise a string that
                // the caller must free.
                if (char *file = gtk_file_chooser_get_filename(chooser)) {
                    chosen = file;
                    g_free(file);
                    result = 1;
                }
            }
            gtk_widget_destroy(dialog);
            return result;
        },
        -1, 0);
    // A path that is too long is refused, since a shortened one would name another file. With size
    // 260, 259 characters fit beside the terminator and 260 fail.
    if (!ok || static_cast<int>(c->chosen.size()) >= size) return 0;
    STR_copy(out, c->chosen.c_str(), size);
    return 1;
}

int openFileHook(void *, char *out, int size, const char *filter, const char *initialDir) {
    return chooseFile(GTK_FILE_CHOOSER_ACTION_OPEN, "Open", out, size, nullptr, filter, initialDir);
}
int saveFileHook(void *, char *out, int size, const char *defaultName, const char *filter, const char *initialDir) {
    return chooseFile(GTK_FILE_CHOOSER_ACTION_SAVE, "Save As", out, size, defaultName, filter, initialDir);
}
int browseFolderHook(void *, char *out, int size, const char *title) {
    return chooseFile(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title && *title ? title : "Select Folder", out, size,
                      nullptr, nullptr, nullptr);
}

// No user has to answer here, so the wait is bounded, unlike the dialogs' -1. GTK keeps its main
// loop running until the clipboard's owner delivers, and returns null when there is no text.
int clipboardGetHook(void *, char *out, int size) {
    auto text = std::make_shared<std::string>();
    const int ok = MAIN_call(
        [text] {
            gchar *t = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
            if (!t) return 0;
            *text = t;
            g_free(t);
            return 1;
        },
        2000, 0);
    if (!ok) return 0;
    STR_copy(out, text->c_str(), size);
    return 1;
}

void clipboardSetHook(void *, const char *text) {
    std::string t = text ? text : "";
    MAIN_call(
        [t] {
            // The length -1 makes GTK measure the terminated string itself.
            gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), t.c_str(), -1);
            return 1;
        },
        2000, 0);
}

} // namespace

void DLG_setParent(GtkWindow *parent) {
    g_parent = parent;
}

void DLG_install(GtkWindow *parent) {
    // Set before the hooks are registered, so the first request already finds its parent.
    g_parent = parent;
    HOST_Hooks hooks{};
    hooks.messageBox = messageBoxHook;
    hooks.promptUrl = promptUrlHook;
    hooks.openFile = openFileHook;
    hooks.saveFile = saveFileHook;
    hooks.browseFolder = browseFolderHook;
    hooks.clipboardGet = clipboardGetHook;
    hooks.clipboardSet = clipboardSetHook;
    HOST_setHooks(&hooks);
}

// Blocks in a nested main loop until the box is answered. It calls GTK directly, so other threads
// have to come through messageBoxHook.
int DLG_messageBox(const char *text, const char *caption, int style) {
    const int buttons = style & 0xF;
    GtkMessageType type = (style & HOST_MB_ICONERROR) ? GTK_MESSAGE_ERROR
                          : buttons == HOST_MB_YESNO ? GTK_MESSAGE_QUESTION
                                                     : GTK_MESSAGE_INFO;
    GtkButtonsType set = buttons == HOST_MB_YESNO      ? GTK_BUTTONS_YES_NO
                         : buttons == HOST_MB_OKCANCEL ? GTK_BUTTONS_OK_CANCEL
                                                       : GTK_BUTTONS_OK;
    // The text goes in as an argument to "%s", so a percent sign in it is shown and not read as a
    // format.
    GtkWidget *dialog = gtk_message_dialog_new(g_parent, GTK_DIALOG_MODAL, type, set, "%s", text ? text : "");
    gtk_window_set_title(GTK_WINDOW(dialog), caption && *caption ? caption : "Quillpane");
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    switch (response) {
    case GTK_RESPONSE_YES: return HOST_ID_YES;
    case GTK_RESPONSE_NO: return HOST_ID_NO;
    case GTK_RESPONSE_OK: return HOST_ID_OK;
    // Cancel, Escape and closing the window all end here and count as the refusing button, or as
    // OK when that is the only one.
    default: return buttons == HOST_MB_YESNO ? HOST_ID_NO : buttons == HOST_MB_OKCANCEL ? HOST_ID_CANCEL : HOST_ID_OK;
    }
}
