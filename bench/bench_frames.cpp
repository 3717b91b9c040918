// Frames published on an unchanged screen, through libqplib.so as a host drives it: QPL_update
// every 20 ms and QPL_paint on code 1, as the control does. The roads: the demo page with its
// values from the simulated controller (polled live, nothing changes them), the same page with
// the host's values (pReadVal), an idle CODESYS V3 visualisation (the simulated V3 server paints
// its first picture, then its polls answer nothing new) and a CODESYS V2 page (the simulated V2
// controller's values do not change). Per road: frames published a second, how many of them
// differ from the frame before, and what QPL_update costs when it has nothing to report (a
// host polling every 20 ms pays it 50 times a second). Target: 0 frames a second on each.
#include "bench_peer.h"
#include "qplib.h"
#include "tests/support/cds3_batch.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// ---- Host values --------------------------------------------------------------------------------

std::map<std::string, std::string> g_values;

int hostRead(const char *name, char *value, int size) {
    const auto it = g_values.find(name);
    std::snprintf(value, static_cast<size_t>(size), "%s", it == g_values.end() ? "" : it->second.c_str());
    return it != g_values.end();
}
int hostWrite(const char *, const char *) { return 1; }

// ---- Projects -------------------------------------------------------------------------------------

void write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The demo project; its message is shorter than its field, so that it does not run as a ticker.
std::string demoValues(const std::string &folder) {
    const std::string demo = std::string(QP_SOURCE_DIR) + "/examples/demo/";
    for (const char *f : {"Start.html", "Main.teq", "Details.teq", "SC_Styles.css"})
        std::filesystem::copy_file(demo + f, folder + f, std::filesystem::copy_options::overwrite_existing);
    std::ifstream in(demo + "values.txt");
    std::string text;
    g_values.clear();
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Message=", 0) == 0) line = "Message=Burner 2 in service.";
        const size_t eq = line.find('=');
        if (eq != std::string::npos) g_values[line.substr(0, eq)] = line.substr(eq + 1);
        text += line + "\n";
    }
    write(folder + "values.txt", text);
    return folder + "values.txt";
}

// A CODESYS V2 WebVisu project with one page of a few rectangles and a changing-free variable list.
void writeCodesysV2(const std::string &root) {
    const std::string plc = root + "plc/";
    std::filesystem::create_directories(plc);
    write(plc + "webvisu.htm",
          "<html><head><title>WebVisu</title></head><body>\n"
          "<applet code=\"webvisu.class\" codebase=\".\" name=\"webvisu\" width=\"640\" height=\"480\">\n"
          "<param name=\"STARTVISU\" value=\"MAIN\">\n<param name=\"UPDATETIME\" value=\"100\">\n"
          "<param name=\"ENCODINGSTRING\" value=\"windows-1252\">\n</applet>\n</body></html>\n");
    write(plc + "visu_ini.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visu-ini-file>\n"
                                "<download-id>7</download-id>\n<compression>false</compression>\n"
                                "<variablelist>\n<variable name=\".CurrentVisu\">4,100,21,8</variable>\n"
                                "<variable name=\"PLC_PRG.Level\">4,16,2,1</variable>\n</variablelist>\n"
                                "</visu-ini-file>\n");
    std::string page = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<visualisation>\n<size>640,480</size>\n";
    for (int i = 0; i < 8; ++i) {
        const int x = 20 + i * 70;
        page += "<element type=\"simple\">\n<simple-type>rectangle</simple-type>\n<rect>" + std::to_string(x) +
                ",40," + std::to_string(x + 50) + ",120</rect>\n</element>\n";
    }
    write(plc + "main.xml", page + "</visualisation>\n");
    write(root + "values.txt", "4,16,2,1=42\n4,100,21,8=MAIN\n");
}

// A CODESYS V3 visualisation whose server paints one picture, then nothing new.
std::string writeCodesysV3(const std::string &root) {
    write(root + "webvisu.htm", "<html><head><script src=\"webvisu.js\"></script></head>\n"
                                "<body width=\"320\" height=\"200\"></body></html>\n");
    write(root + "webvisu.cfg.json", "{\n \"StartVisu\": \"Visu1\",\n \"Application\":\"App1\",\n"
                                     " \"PlcAddress\": \"0000.0001\",\n \"CommBufferSize\" : 50000,\n"
                                     " \"UpdateRate\": 50,\n \"BestFit\": false,\n \"UseLocalHost\": \"TRUE\"\n}\n");
    qpt::Cds3Batch b;
    b.invalidate(0, 0, 319, 199).line(5, 0xFF000000, 1).fill(0xFFFFFFFF).rect(0, 0, 0, 319, 199);
    b.fill(0xFFFF0000).rect(0, 10, 10, 100, 60);
    write(root + "first.batch", b.bytes());
    return root + "first.batch";
}

// ---- The host ---------------------------------------------------------------------------------------

struct Counts {
    double framesPerS = 0, differingPerS = 0, updateNs = 0;
    int state = 0;
    bool shown = false;
};

// Runs the engine on url from folder (settings: qplib.xml written there) and counts.
Counts drive(const std::string &folder, const std::string &url, bool hostValues, int seconds) {
    Counts c;
    write(folder + "qplib.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<uQuill><version>148</version>"
                                "<debug_level>0</debug_level><mfc_http_en>0</mfc_http_en></uQuill>\n");
    QPL_setWorkingDir(folder.c_str());
    QPL_init(0);
    static QPL_DataservCallbacks cb{100, hostRead, hostWrite};
    if (hostValues) QPL_setDataservCallbacks(&cb);
    QPL_setURL(url.c_str());
    QPL_start();
    QPL_Status st{};
    st.version = QPL_STATUS_VERSION;
    std::vector<uint32_t> pixels, before;
    int frames = 0, differing = 0;
    auto poll = [&] {
        const int code = QPL_update(&st);
        if (code == QPL_UPDATE_RESIZE || pixels.size() != size_t(st.viewWidth) * size_t(st.viewHeight))
            pixels.assign(size_t(std::max(st.viewWidth, 0)) * size_t(std::max(st.viewHeight, 0)), 0u);
        if ((code != QPL_UPDATE_PAINT && code != QPL_UPDATE_RESIZE) || pixels.empty()) return;
        QPL_Surface s{1, st.viewWidth, st.viewHeight, st.viewWidth * 4, pixels.data()};
        if (QPL_paint(&s, st.viewWidth, st.viewHeight) != 1) return;
        ++frames;
        if (pixels != before) ++differing;
        before = pixels;
    };
    // The page shows and settles: its first values, its first frames.
    const auto shownBy = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < shownBy && !(frames > 0 && st.state >= 5)) {
        poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    c.shown = frames > 0 && st.state >= 5;
    for (const auto settle = Clock::now() + std::chrono::seconds(3); Clock::now() < settle;) {
        poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    frames = differing = 0;
    const auto t0 = Clock::now();
    while (Clock::now() < t0 + std::chrono::seconds(seconds)) {
        poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    c.framesPerS = frames / s;
    c.differingPerS = differing / s;
    c.state = st.state;
    // What a poll costs while nothing is to be painted (the engine runs meanwhile).
    constexpr int kCalls = 20000;
    int nothing = 0;
    const auto u0 = Clock::now();
    for (int i = 0; i < kCalls; ++i) nothing += QPL_update(&st) == QPL_UPDATE_NONE;
    c.updateNs = std::chrono::duration<double, std::nano>(Clock::now() - u0).count() / kCalls;
    if (nothing < kCalls / 2) c.updateNs = -1; // the engine had frames to report meanwhile
    QPL_close();
    QPL_uninit();
    return c;
}

std::string scratch() {
    std::string dir = (std::filesystem::temp_directory_path() / "qp_bench_frames.XXXXXX").string();
    return mkdtemp(dir.data()) ? dir + "/" : "";
}

void report(const char *road, const Counts &c) {
    if (!c.shown) {
        std::printf("  %-34s the page did not show (state %d)\n", road, c.state);
        return;
    }
    std::printf("  %-34s frames %6.2f/s   differing %5.2f/s   QPL_update with nothing new %7.0f ns\n", road,
                c.framesPerS, c.differingPerS, c.updateNs);
}

} // namespace

int main(int argc, char **argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::printf("== frames published on an unchanged screen (%d s a road; target 0/s)\n", seconds);
    {
        const std::string folder = scratch();
        const std::string values = demoValues(folder);
        qpb::Peer plc("controller/controller.py", {"--root", folder, "--values", values});
        if (plc.ok()) report("demo page, controller's values", drive(folder, plc.url("Start.html"), false, seconds));
        else std::printf("  demo page, controller's values: the controller did not start\n");
        std::filesystem::remove_all(folder);
    }
    {
        const std::string folder = scratch();
        demoValues(folder);
        report("demo page, host's values", drive(folder, folder + "Start.html", true, seconds));
        std::filesystem::remove_all(folder);
    }
    {
        const std::string folder = scratch();
        const std::string batch = writeCodesysV3(folder);
        qpb::Peer v3("controllers/codesys_v3.py", {"--root", folder, "--log", "/dev/null", "--batch", batch});
        if (v3.ok()) report("CODESYS V3, idle", drive(folder, v3.url("webvisu.htm"), false, seconds));
        else std::printf("  CODESYS V3: the server did not start\n");
        std::filesystem::remove_all(folder);
    }
    {
        const std::string folder = scratch();
        writeCodesysV2(folder);
        qpb::Peer v2("controllers/codesys_v2_controller.py",
                {"--root", folder, "--log", "/dev/null", "--values", folder + "values.txt"});
        if (v2.ok()) report("CODESYS V2 page, unchanged values", drive(folder, v2.url("plc/webvisu.htm"), false, seconds));
        else std::printf("  CODESYS V2: the controller did not start\n");
        std::filesystem::remove_all(folder);
    }
    return 0;
}
