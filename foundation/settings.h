// The engine's settings block: every value a user can configure, in one record.
//
// QP_Settings is one of the few globals shared across modules. Every field is
// a fixed-width value (signed/unsigned 32-bit, float, or a text buffer whose
// size includes the terminating zero), so the key table can address each field
// by offset and size. Reading and writing the settings file: CFG_ functions.
#pragma once

#include <cstdint>

// The record behind the keys "warn_btn" and "loading_msg".
struct CFG_Notice {
    int32_t enabled; // 0 off
    int32_t second;  // warn_btn: error box time in seconds; loading_msg: notice mode
    int32_t x, y;    // rectangle on the page
    int32_t width, height;
    uint32_t colour1; // 0x00BBGGRR, red in the low byte
    uint32_t colour2; // 0x00BBGGRR
    char text[40];    // including the terminating zero
};

// Initialisation mark: a block whose mark differs is zero-filled once.
constexpr uint32_t CFG_SETTINGS_MARK = 0xfab12345u;

// Field names are the keys of the settings file "qplib.xml".
struct CFG_Settings {
    int32_t version; // version of the settings file read (0 on a cleared block; saved as 148)
    uint32_t mark;   // CFG_SETTINGS_MARK once the block was cleared

    char start_page[260]; // start URL
    char log_file[260];   // log file name; relative to the working folder
    char proxy_host[64];
    int32_t proxy_port;
    char proxy_user[40];
    char proxy_pass[40];    // secret: never logged in clear
    char http_user[40];     // user for the controller's web server
    char http_pass[40];     // secret
    char ovt_user[40];      // remote-access portal login
    char ovt_pass[40];      // secret
    int32_t prompt_url;     // show the start-URL prompt
    int32_t full_redraw;    // redraw whole objects and pages
    int32_t debug_level;    // log detail: 0 nothing, 1 normal, 2+ verbose (low byte only)
    int32_t kiosk;          // window mode; 5 and 6 let the engine resize the window
    int32_t keep_alive;     // HTTP keep-alive
    int32_t httpd_enabled;  // start the web server
    int32_t http_port;      // web-server port
    char http_bind_ip[128]; // web-server bind address
    int32_t sip;            // soft keyboard for edit fields (1 or 3 request it)
    uint32_t img_mem_max;   // picture cache limit in bytes (0 = 104857600, 0xFFFFFFFF no limit)
    char temp_dir[260];
    CFG_Notice warn_btn;    // warning button and error box
    int32_t remote_mode;        // value-access mode helper
    int32_t teq_cache;          // keep loaded TEQ pages in the cache
    CFG_Notice loading_msg; // loading notice
    int32_t show_selection;     // focus frame width; 0 off
    char config_page[260];      // configuration page
    char config_file[260];      // name of the "qp_config.ini" file
    int32_t httpd_debug_level;  // web-server log detail
    uint32_t boot_delay_sec;    // start delay in seconds
    int32_t set_width;          // forced display width
    int32_t set_height;         // forced display height
    int32_t inactivity_to_sec;  // inactivity time-out in seconds
    int32_t inactivity_pts_ms;  // poll period once the inactivity time-out passed
    int32_t tmz_en;             // time-zone flag of the date and time functions
    uint32_t mem_ramdisk_kb;    // RAM disk size in KB
    uint32_t mem_heap1_kb;      // heap 1 (page heap) size in KB; 0 = default
    uint32_t mem_heap2_kb;      // heap 2 (runtime heap)
    uint32_t mem_heap3_kb;      // heap 3 (conversion heap)
    uint32_t mem_heap4_kb;      // heap 4 (trend heap)
    uint32_t mem_lrheap_kb;     // language-resource heap
    uint32_t mem_utils_kb;      // util heap
    int32_t mfc_http_en;        // selects the second HTTP path per kind of request
    int32_t mfc_http_cache;     // its cache
    int32_t http_version;       // HTTP version of requests
    int32_t shift_hotkeys_en;
    char perco_file[260];      // persistent-container file
    char storage_path[260];    // folder for stored files (ends with a separator)
    int32_t built_in_dialog;   // use the built-in dialog pages
    float scale_factor;        // view scale factor
    int32_t export_en;         // export converted pages and fetched files
    char export_path[260];     // export folder (ends with a separator)
    uint32_t check_for_update; // check the project for changes
    char cookie[256];          // cookie sent with requests
    int32_t soc_contimeo_ms;   // socket connect time-out (0 = 10000); 32-bit despite "%ld" in old files
    int32_t soc_rcvtimeo_ms;   // socket receive time-out (0 = 10000)
    int32_t soc_sndtimeo_ms;   // socket send time-out (0 = 10000)
    int32_t view_alignment;    // view alignment in the window
    char bg_color[32];         // background colour text
    int32_t optimize_first_redraw;
    int32_t return_to_config_page_sec;
    char storage_file_ext[260]; // extension of stored files
    int32_t ovtagent_en;        // start the remote-access agent
    uint32_t swipe_detection_delay_ms;
    int32_t svg_enabled;          // SVG pictures
    char srv_code_page_file[260]; // code-page file for server texts
    char https_ca_file[260];      // CA file that signs the controllers' certificates (empty: the system's)
    char https_pin[128];          // pinned public key of a controller: "sha256//" + Base64 (empty: none)
    char start_process_allow[512]; // programs a page may start ("QP_StartProcess"), ';'-separated; empty: none
    char httpd_root[260];          // web server's folder of files; relative: behind the working folder
    char httpd_allow[256];         // web-server clients that may write, ';'-separated addresses
    char httpd_user[40];           // web-server account (Digest) that may write; empty: none
    char httpd_pass[40];           // secret
    int32_t httpd_upload_en;       // uploads to the web server's RAM-disk namespace
    uint32_t httpd_upload_max_kb;  // largest upload
    char audit_server_url[260];    // audit server of the audit trail (empty: the page's, when allowed)
    int32_t audit_page_server_en;  // a page's "AuditTrail.ServerURL" may name the audit server
    int32_t audit_max_items;       // audit items kept while the server cannot be reached
    char file_commander_root[260]; // folder the local file commander panes stay inside (empty: none)
    int32_t httpd_max_conns;       // web-server client slots served in turn (1 to 256)
    int32_t ppo_stale_ms;          // values without a completed refresh for this long (and 3 periods) are lost; 0 off
    char cds3_login_key[40];       // secret: the CODESYS V3 login key (32 characters), the controller's own

    // Runtime fields that no key names directly.
    int32_t statLevel;         // statistics level: high byte of debug_level as stored in the file
    uint32_t featureFlags;     // feature-flag word (0x100 server texts are UTF-8, CFG_FEATURE_*, ...)
    int32_t codesysGeneration; // CODESYS generation of the shown page: 2 or 3, 0 none
};

extern CFG_Settings QP_Settings;

// ---- Key tables ------------------------------------------------------------------------------------
// Each key binds an element of the settings file (or the profile) to a field:
// its address, its size in bytes (for texts the buffer size with the NUL), the
// format of its file notation, and a pair of converters. Formats are those of
// the field's real width ("%d" signed 32-bit, "%u" unsigned 32-bit, "%f"
// float, "%s" text, "record" a CFG_Notice).
struct CFG_Key;
using CFG_ParseFn = int (*)(const CFG_Key *key, const char *text);     // 1 when the text was taken
using CFG_FormatFn = int (*)(const CFG_Key *key, char *out, int size); // length written

struct CFG_Key {
    const char *name;        // element name
    void *value;             // the field
    int size;                // bytes of the field
    const char *format;      // file notation
    CFG_ParseFn parse;       // text -> value
    CFG_FormatFn print;      // value -> text
    const char *defaultText; // the value after the defaults step (null: none)
    uint8_t secret;          // 1: never listed in clear
};

// Profile values "QP_Profile.xml": the background page and its window.
struct CFG_Profile {
    int32_t version;
    char background_teq[64];
    int32_t wnd_x, wnd_y, wnd_w, wnd_h;
    int32_t width, height;
};
extern CFG_Profile QP_Profile;

// Bits of the feature-flag word that several modules test.
constexpr uint32_t CFG_FEATURE_CSV_V1 = 0x10000; // CSV lists in their quoted form (start page "CsvFileVersion" 1)

constexpr int CFG_KEY_COUNT = 83;
constexpr int CFG_PROFILE_KEY_COUNT = 8;
constexpr int CFG_FILE_VERSION = 148; // written into every saved file
constexpr const char *CFG_FILE_NAME = "qplib.xml"; // the library's; a program may name its own
constexpr const char *CFG_PROFILE_NAME = "QP_Profile.xml";
extern const CFG_Key CFG_keyTable[CFG_KEY_COUNT];
extern const CFG_Key CFG_profileTable[CFG_PROFILE_KEY_COUNT];

struct XDOC_Document;

// ---- Loading and saving -----------------------------------------------------------------------------
void CFG_setDefaults();                 // clears an unmarked block, sets every default, then applied
// Registered at start by the modules above: applied runs when the settings were set or read
// (the view manager brings its page-dependent state back), timeouts when the file was read
// (the socket layer takes the connect, receive and send time-outs in ms).
void CFG_setAppliedHook(void (*applied)());
void CFG_setTimeoutsHook(void (*timeouts)(int connectMs, int receiveMs, int sendMs));
int CFG_loadConfig();                   // 1 when the settings file was read (defaults otherwise)
// The names a program keeps its files under (the desktop program: "uQuill.xml", "uQuill.log.txt",
// "uQuilCo.xml"): the settings file, and the defaults of "log_file" and "perco_file". Set before
// the first load; null keeps a name as it is.
void CFG_setFileNames(const char *settings, const char *log, const char *perco);
const char *CFG_fileName(); // the settings file's name (CFG_FILE_NAME unless a program named its own)
int CFG_readFile(const char *fileName); // 1 when it parsed; a corrupt file is kept aside as "<name>.bad"
void CFG_applyTable(XDOC_Document *doc, const CFG_Key *table, int count); // root children -> values
void CFG_applyFile();            // the kept settings document, then the fix-ups
int CFG_writeFile();             // 1 when saved (version 148, owner-only file); 0 and logged on failure
int CFG_save();                  // CFG_writeFile with a log line
int CFG_promptSave();            // the start-URL prompt's save
const char *CFG_filePath();      // full path of the settings file last read or written
uint32_t CFG_backgroundColour(); // bg_color parsed at load (0 when empty or not a colour)
// The colour-text reader of the page engine, which bg_color is read with (registered at start-up).
void CFG_setColourParser(int (*parse)(const char *text, uint32_t *colour));

// ---- Profile ----------------------------------------------------------------------------------------
void CFG_clearProfile();                              // zero-fills QP_Profile
XDOC_Document *CFG_loadProfile(const char *fileName); // the document (caller frees with XDOC_free) or null
void CFG_applyProfile(XDOC_Document *doc);

// ---- Values the host writes while the engine runs ----------------------------------------------------
// The host's thread sets these (QPL_setCredentials, QPL_setCookie, QPL_startWebServer) while the
// engine reads them; both sides use these calls, which copy under the settings lock (held for
// the copy only). Loading the settings file takes the same lock while it fills the block.
void CFG_setCredentials(int proxy, const char *user, const char *password); // proxy_ or http_ pair
// The same pair for this session only: a save keeps writing what the settings held before,
// until CFG_setCredentials or a reload of the file.
void CFG_setSessionCredentials(int proxy, const char *user, const char *password);
// The server pair a login of this session put in place was for one controller: the pair the
// settings held before it is put back (nothing changes without such a login).
void CFG_endSessionServerLogin();
void CFG_copyCredentials(int proxy, char *user, char *password);           // 40 bytes each
void CFG_setCookie(const char *cookie);                                     // "cookie", 256 bytes
void CFG_copyCookie(char *out, int size);
void CFG_setWebServer(int enabled, int port); // "httpd_enabled", "http_port"
// A thread other than the engine's takes the fields it needs here: copy runs under the settings
// lock, which a reload holds while it resets and fills the block, so the copy is never torn.
void CFG_readLocked(void (*copy)(const CFG_Settings &settings, void *out), void *out);
// The engine thread changes a value that another thread reads with CFG_readLocked (the desktop's
// window reads "sip", "kiosk", "debug_level" ...): change runs under the same lock.
void CFG_writeLocked(void (*change)(CFG_Settings &settings, void *data), void *data);
// One value set so (CFG_setLocked(&CFG_Settings::sip, 0)).
template <typename T> void CFG_setLocked(T CFG_Settings::*field, T value) {
    struct Set {
        T CFG_Settings::*field;
        T value;
    } set{field, value};
    CFG_writeLocked(
        [](CFG_Settings &s, void *d) {
            const Set &to = *static_cast<Set *>(d);
            s.*(to.field) = to.value;
        },
        &set);
}
uint32_t CFG_generation(); // changes whenever the block was filled again or a guarded value set

// ---- Listing ----------------------------------------------------------------------------------------
void CFG_printSettings(const char *path); // every key and value into the log; secrets as "***"

// ---- Converters -------------------------------------------------------------------------------------
int CFG_parseValue(const CFG_Key *key, const char *text);
int CFG_formatValue(const CFG_Key *key, char *out, int size);
int CFG_parseNotice(const CFG_Key *key, const char *text);
int CFG_formatNotice(const CFG_Key *key, char *out, int size);
// "enabled;second;text;x,y,w,h;r,g,b;r,g,b;" <-> the record; parse returns 0
// when a part is missing (fields read before that keep their new values).
int CFG_parseNoticeText(CFG_Notice *notice, const char *text);
int CFG_formatNoticeText(const CFG_Notice *notice, char *out, int size);
