// The test container: a display and GTK for one test, windows that hold controls, the main loop
// run until something holds, modal dialogs answered as they come, pixels of a widget, and a
// control created by its ProgID the way a container does.
#pragma once

#include "activex/qpax.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qpaxt {

// GTK on the display of DISPLAY (the test's Xvfb); false when it cannot start.
bool startGtk();

// Runs the default main context until pred holds or timeoutMs passed; whether it held.
bool pumpUntil(const std::function<bool()> &pred, int timeoutMs = 5000);
void pumpFor(int ms);

// A toplevel of w x h holding ctrl (a new control when null), shown.
struct Form {
    GtkWidget *window = nullptr;
    QPAXCtrl *ctrl = nullptr;
};
Form showForm(int w, int h, QPAXCtrl *ctrl = nullptr);

// The widget as it draws itself: 0x00RRGGBB pixels, row by row, allocated size.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Picture render(GtkWidget *widget);
// The screen as another process reads it: xwd's picture of the root window, the part at (x, y)
// of w x h (an empty picture when xwd failed). What the X server shows, not the widget's buffer.
Picture screenPicture(int x, int y, int w, int h);
// Where the widget's top left corner is on the screen.
void screenOrigin(GtkWidget *widget, int *x, int *y);

// Answers every modal dialog that shows while it lives: keeps its title and the texts of its
// labels (a message dialog's text first) and answers it, so that gtk_dialog_run returns.
class DialogAnswerer {
  public:
    DialogAnswerer();
    ~DialogAnswerer();
    struct Seen {
        std::string title, text;
    };
    const std::vector<Seen> &seen() const { return seen_; }

  private:
    static gboolean look(gpointer self);
    guint source_ = 0;
    std::vector<Seen> seen_;
};

// What a container does with a ProgID: the class id and library from the registry, the
// library opened, its class object asked for, an instance made. Null with why on failure.
GObject *createByProgId(const char *progId, std::string *why);

// The calls the stand-in recorded, one per entry.
std::vector<std::string> calls();
int countCalls(const std::string &call);       // entries equal to call
int indexOf(const std::string &call, int from = 0); // first entry equal to call at or after from; -1
// The handle the engine should know the control's window by.
std::string windowCall(QPAXCtrl *ctrl);

} // namespace qpaxt
