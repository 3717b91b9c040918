#include "container.h"

#include "activex/qpax_module.h"
#include "foundation/registry.h"
#include "standin/standin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <gdk/gdkx.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

// The font caches of the toolkit's font library live as long as the process (LeakSanitizer
// builds); the control's own allocations are not matched.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
extern "C" const char *__lsan_default_options() {
    return "print_suppressions=0";
}
// The control has no thread of its own (and the stand-in engine none either). The toolkit's one
// thread here, Pango's font loader, is given nothing to do (startGtk), and the screen is read by
// a plain child process: nothing is left to suppress (ThreadSanitizer builds).
extern "C" const char *__tsan_default_options() {
    return "print_suppressions=0";
}

namespace qpaxt {

bool startGtk() {
    g_setenv("NO_AT_BRIDGE", "1", TRUE); // no accessibility bus in the tests
    // Pango loads the font configuration on a thread of its own and hands it over through a GLib
    // lock that ThreadSanitizer cannot see; loaded here first, that thread finds it done.
    FcInit();
    return gtk_init_check(nullptr, nullptr);
}

bool pumpUntil(const std::function<bool()> &pred, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A wake-up of our own, so that a loop with nothing else to do still looks at the clock.
    const guint wake = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = true;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) {
            held = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(wake);
    return held;
}

void pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

Form showForm(int w, int h, QPAXCtrl *ctrl) {
    Form f;
    f.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    f.ctrl = ctrl ? ctrl : QPAX_CTRL(qpax_ctrl_new());
    gtk_window_set_default_size(GTK_WINDOW(f.window), w, h);
    gtk_container_add(GTK_CONTAINER(f.window), GTK_WIDGET(f.ctrl));
    gtk_widget_show_all(f.window);
    return f;
}

Picture render(GtkWidget *widget) {
    Picture p;
    p.width = gtk_widget_get_allocated_width(widget);
    p.height = gtk_widget_get_allocated_height(widget);
    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height);
    cairo_t *cr = cairo_create(image);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char *data = cairo_image_surface_get_data(image);
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            p.pixels.push_back(reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * stride)[x] & 0xFFFFFF);
    cairo_surface_destroy(image);
    return p;
}

namespace {
uint32_t bigEndian32(const unsigned char *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// `xwd -silent -root`'s output, empty when it cannot run.
std::string xwdRoot() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    char xwd[] = "xwd", silent[] = "-silent", root[] = "-root";
    char *argv[] = {xwd, silent, root, nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "xwd", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[65536];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return out;
}

// The shift that brings a colour mask's lowest bit to bit 0.
int maskShift(uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, shift++;
    return shift;
}
} // namespace

Picture screenPicture(int x, int y, int w, int h) {
    Picture p;
    // A plain child and pipe: GIO's subprocess would read it on worker threads of its own.
    const std::string dump = xwdRoot();
    const size_t size = dump.size();
    const auto *d = reinterpret_cast<const unsigned char *>(dump.data());
    // The dump's header: big-endian 32-bit fields, then the window's name, the colour map and
    // the pixels, row after row.
    enum { kHeaderSize, kDepth = 3, kWidth, kHeight, kByteOrder = 7, kBitsPerPixel = 11, kBytesPerLine,
           kRedMask = 14, kGreenMask, kBlueMask, kColours = 19, kFields = 25 };
    if (d && size >= kFields * 4) {
        auto field = [&](int i) { return bigEndian32(d + 4 * i); };
        const uint32_t sw = field(kWidth), sh = field(kHeight), bpp = field(kBitsPerPixel), line = field(kBytesPerLine);
        const size_t start = static_cast<size_t>(field(kHeaderSize)) + static_cast<size_t>(field(kColours)) * 12;
        const bool msbFirst = field(kByteOrder) == 1;
        const uint32_t masks[3] = {field(kRedMask), field(kGreenMask), field(kBlueMask)};
        const bool fits = (bpp == 24 || bpp == 32) && x >= 0 && y >= 0 && w > 0 && h > 0 &&
                          static_cast<uint32_t>(x + w) <= sw && static_cast<uint32_t>(y + h) <= sh &&
                          start + static_cast<size_t>(line) * sh <= size;
        if (fits) {
            p.width = w, p.height = h;
            const int bytesPerPixel = static_cast<int>(bpp / 8);
            for (int row = y; row < y + h; row++)
                for (int col = x; col < x + w; col++) {
                    const unsigned char *px = d + start + static_cast<size_t>(row) * line + static_cast<size_t>(col) * bytesPerPixel;
                    uint32_t v = 0;
                    for (int b = 0; b < bytesPerPixel; b++)
                        v |= uint32_t{px[msbFirst ? b : bytesPerPixel - 1 - b]} << (8 * (bytesPerPixel - 1 - b));
                    uint32_t rgb = 0;
                    for (int c = 0; c < 3; c++) rgb = (rgb << 8) | (((v & masks[c]) >> maskShift(masks[c])) & 0xFF);
                    p.pixels.push_back(rgb);
                }
        }
    }
    return p;
}

void screenOrigin(GtkWidget *widget, int *x, int *y) {
    gdk_window_get_origin(gtk_widget_get_window(widget), x, y);
}

namespace {
void collectLabels(GtkWidget *widget, std::string *text) {
    if (GTK_IS_LABEL(widget)) {
        if (!text->empty()) *text += '\n';
        *text += gtk_label_get_text(GTK_LABEL(widget));
    } else if (GTK_IS_CONTAINER(widget)) {
        gtk_container_foreach(
            GTK_CONTAINER(widget), [](GtkWidget *child, gpointer data) { collectLabels(child, static_cast<std::string *>(data)); },
            text);
    }
}
} // namespace

DialogAnswerer::DialogAnswerer() {
    source_ = g_timeout_add(20, look, this);
}

DialogAnswerer::~DialogAnswerer() {
    g_source_remove(source_);
}

gboolean DialogAnswerer::look(gpointer data) {
    auto *self = static_cast<DialogAnswerer *>(data);
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next) {
        auto *window = GTK_WIDGET(l->data);
        if (!GTK_IS_DIALOG(window) || !gtk_widget_get_visible(window) || !gtk_window_get_modal(GTK_WINDOW(window)))
            continue;
        Seen seen;
        const char *title = gtk_window_get_title(GTK_WINDOW(window));
        seen.title = title ? title : "";
        if (GTK_IS_MESSAGE_DIALOG(window)) {
            char *text = nullptr;
            g_object_get(window, "text", &text, nullptr);
            seen.text = text ? text : "";
            g_free(text);
        } else {
            collectLabels(gtk_dialog_get_content_area(GTK_DIALOG(window)), &seen.text);
        }
        self->seen_.push_back(seen);
        gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
    }
    g_list_free(tops);
    return G_SOURCE_CONTINUE;
}

GObject *createByProgId(const char *progId, std::string *why) {
    REG_setKey("Kestrelwork");
    REG_setProgram("Classes");
    char classId[64], library[1024];
    if (REG_readString(progId, "CLSID", classId, sizeof classId) < 0) {
        *why = std::string("no class id for ") + progId;
        return nullptr;
    }
    if (REG_readString((std::string("CLSID\\") + classId).c_str(), "InprocServer32", library, sizeof library) < 0) {
        *why = std::string("no library for ") + classId;
        return nullptr;
    }
    void *module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        *why = dlerror();
        return nullptr;
    }
    auto getClassObject = reinterpret_cast<QPAX_HRESULT (*)(const char *, GType *)>(dlsym(module, "DllGetClassObject"));
    GType type = 0;
    if (!getClassObject || getClassObject(classId, &type) != QPAX_S_OK) {
        *why = std::string("no class object for ") + classId;
        return nullptr;
    }
    return G_OBJECT(g_object_new(type, nullptr));
}

std::vector<std::string> calls() {
    std::vector<std::string> out;
    std::istringstream in(STANDIN_calls());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

int countCalls(const std::string &call) {
    int n = 0;
    for (const std::string &c : calls()) n += c == call;
    return n;
}

int indexOf(const std::string &call, int from) {
    const std::vector<std::string> all = calls();
    for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < all.size(); i++)
        if (all[i] == call) return static_cast<int>(i);
    return -1;
}

std::string windowCall(QPAXCtrl *ctrl) {
    // The X window the control shows in; asked without giving the control a native window.
    GdkWindow *shown = gtk_widget_get_window(GTK_WIDGET(ctrl));
    while (shown && !gdk_window_has_native(shown)) shown = gdk_window_get_parent(shown);
    char text[64];
    std::snprintf(text, sizeof text, "QPL_setWndHandle(%#lx)",
                  static_cast<unsigned long>(shown ? gdk_x11_window_get_xid(shown) : 0));
    return text;
}

} // namespace qpaxt
