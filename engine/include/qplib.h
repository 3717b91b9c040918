/* qplib.h - the flat C interface of the Quillpane engine (libqplib.so).
 *
 * Every string is UTF-8. Records passed by pointer start with a version word.
 * Each side allocates and frees its own memory; the library copies what it keeps.
 * A host makes its calls from one thread of its own, except QPL_read and QPL_write, which any of
 * its threads may call at any moment after QPL_start (calls handed to the engine thread take their
 * turn), and QPL_close and QPL_uninit, which wait for a close under way on another thread. The
 * engine runs on threads of its own (the engine thread, the web server's thread); the only calls
 * it makes into the host are the data server callbacks and the conversion progress callback, each
 * documented with its record.
 * Nothing is printed on standard output unless the host asked for it with QPL_setVerbose.
 */
#ifndef QPLIB_H
#define QPLIB_H

#include <stdint.h>

#include "qpl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QPL_API __attribute__((visibility("default")))
#else
#define QPL_API
#endif

/* The types shared with hosts (QPL_Window, QPL_Surface, QPL_Status, QPL_DataservCallbacks) are in
 * qpl_types.h, which the engine's own layers include too. */

/* ---- QPL_update codes ------------------------------------------------- */
#define QPL_UPDATE_NONE        0   /* nothing to do */
#define QPL_UPDATE_PAINT       1   /* a frame the host lacks (or a window clear): call QPL_paint */
#define QPL_UPDATE_RESIZE      2   /* viewWidth/viewHeight hold the new view size */
#define QPL_UPDATE_HOST_PATH   5   /* a page hands the host a path or a link to open (url): a document,
                                      "mailto:", "tel:" and the like, a "_blank" target, a Ctrl-click;
                                      one per poll, in the page's order (8 wait at most). The engine
                                      itself never opens them. */
#define QPL_UPDATE_ENDED       9   /* the engine ended by itself: QPL_close, QPL_uninit */
#define QPL_UPDATE_URL_JUMP   10   /* confirm url with QPL_confirmUrlJump (version 10 and above) */
#define QPL_UPDATE_VIEW       11   /* the engine changed to the view named by view (version 11 and above) */
#define QPL_UPDATE_EDIT_HIDDEN 14  /* the edit fields were hidden: repaint */

/* ---- Page error codes (QPL_Status.error): the last start-page load --------- */
/* The failed-load screen shows the headline of QPL_pageErrorHeadline with the address (or what to do);
 * it arrives with QPL_UPDATE_PAINT like any frame. A failure is known within the socket time-outs
 * of the settings ("soc_contimeo_ms", "soc_rcvtimeo_ms").
 * A page named by a view jump (QPL_viewJump, or a page's own) that is not there gives
 * QPL_PAGE_ERROR_NOT_FOUND too, with that page in "QP_LOAD_FAILURE": the shown page stays, and the
 * code goes back to 0 once a page loads. */
#define QPL_PAGE_ERROR_NONE        0
#define QPL_PAGE_ERROR_CONNECTION  1   /* "Connection Failed!": no answer within the time-out, or it broke */
#define QPL_PAGE_ERROR_NOT_FOUND   2   /* "File not found!": no such file (HTTP 404, or a local path) */
#define QPL_PAGE_ERROR_VNC_AUTH    4   /* "VNC authentication failed!": the VNC server refused the password */
#define QPL_PAGE_ERROR_INVALID     5   /* no start page: an invalid or unsupported address, an HTML file
                                          that is no start page, no "ProjectName", or its page failed */
#define QPL_PAGE_ERROR_CDS_SSL     6   /* CODESYS WebVisu over SSL is not supported */
#define QPL_PAGE_ERROR_HOST_UNKNOWN 7  /* "Unknown host!": the host name could not be resolved */
#define QPL_PAGE_ERROR_REFUSED     8   /* "Connection refused!": nothing listens on that port */
#define QPL_PAGE_ERROR_CERTIFICATE 9   /* "Certificate refused!": the HTTPS server's certificate did not
                                          verify; name its CA in the setting "https_ca_file" or the pin of
                                          its public key in "https_pin" */
#define QPL_PAGE_ERROR_PROXY      10   /* "Proxy not used!": a proxy is named in the environment
                                          (http_proxy), which the engine's own HTTP client does not
                                          use; the setting "mfc_http_en" 3 loads pages through it */
#define QPL_PAGE_ERROR_HTTP      1000  /* 1000 + status: the server answered with that HTTP status
                                          (other than 404), for example 1500 for "500 Internal Server Error" */

/* The headline of the failed-load screen for a page error code; "" for none. */
static inline const char *QPL_pageErrorText(int32_t error) {
    static const struct { int32_t code; const char *text; } texts[] = {
        {QPL_PAGE_ERROR_CONNECTION, "Connection Failed!"},
        {QPL_PAGE_ERROR_NOT_FOUND, "File not found!"},
        {QPL_PAGE_ERROR_VNC_AUTH, "VNC authentication failed!"},
        {QPL_PAGE_ERROR_INVALID, "Invalid URL or HTML file!"},
        {QPL_PAGE_ERROR_CDS_SSL, "CoDeSys WebVisu with SSL is not supported!"},
        {QPL_PAGE_ERROR_HOST_UNKNOWN, "Unknown host!"},
        {QPL_PAGE_ERROR_REFUSED, "Connection refused!"},
        {QPL_PAGE_ERROR_CERTIFICATE, "Certificate refused!"},
        {QPL_PAGE_ERROR_PROXY, "Proxy not used!"},
    };
    unsigned i;
    if (error > QPL_PAGE_ERROR_HTTP && error < QPL_PAGE_ERROR_HTTP + 1000) return "HTTP error!";
    for (i = 0; i < sizeof texts / sizeof texts[0]; i++)
        if (texts[i].code == error) return texts[i].text;
    return "";
}

/* Finer causes of QPL_PAGE_ERROR_INVALID, for a host that knows them (qphost does: the kind of the
 * address, and whether the start page was read before the failure). */
#define QPL_INVALID_NO_START_PAGE 0  /* "Invalid URL or HTML file!": no start page at that address */
#define QPL_INVALID_UNSUPPORTED   1  /* "Address not supported!": a kind of address this build does not open */
#define QPL_INVALID_PAGE_FAILED   2  /* "Failed to load!": the start page was read, its page could not be */

/* Why a page did not load, in one headline: what the failed-load screen, the desktop program's
 * status bar and qphost say. The code's text, "HTTP error N!" with the server's status, and for
 * QPL_PAGE_ERROR_INVALID the text of its cause. out gets "" for no error (and is cut to size). */
static inline const char *QPL_pageErrorHeadline(int32_t error, int cause, char *out, int size) {
    const char *text = QPL_pageErrorText(error);
    char http[24];
    int n = 0, i;
    if (!out || size <= 0) return out;
    if (error == QPL_PAGE_ERROR_INVALID && cause == QPL_INVALID_UNSUPPORTED) text = "Address not supported!";
    if (error == QPL_PAGE_ERROR_INVALID && cause == QPL_INVALID_PAGE_FAILED) text = "Failed to load!";
    if (error > QPL_PAGE_ERROR_HTTP && error < QPL_PAGE_ERROR_HTTP + 1000) {
        int status = error - QPL_PAGE_ERROR_HTTP, digits = 100;
        const char *head = "HTTP error ";
        for (i = 0; head[i]; i++) http[n++] = head[i];
        for (; digits > status && digits > 1; digits /= 10) {
        }
        for (; digits >= 1; digits /= 10) http[n++] = (char)('0' + status / digits % 10);
        http[n++] = '!';
        http[n] = 0;
        text = http;
    }
    for (n = 0; text[n] && n < size - 1; n++) out[n] = text[n];
    out[n] = 0;
    return out;
}

/* Status fields the engine writes, by the block's version: viewWidth and viewHeight always (by
 * every poll that returns 0, 1 or 2; a poll that returns a notice leaves them to the next), state
 * from 6, view from 11 (url with codes 5 and 10), error from 14, inputPanel from 20.
 * The text pointers stay valid until the host's next QPL_update that returns the same code. */

/* When the host is offered a frame. The engine publishes a frame only when a pixel of the view
 * changed: a page at rest publishes none. What the host holds is kept apart from that: the
 * standing frame is offered again (QPL_UPDATE_PAINT), and QPL_paint copies it whole, whenever
 * - the host calls QPL_onSize (its window was sized, or made anew at the same size), or QPL_resume;
 * - the status block's offsetX/offsetY differ from those of the host's last paint (a scroll);
 * - QPL_paint is given another surface than last time (other pixels, size or stride): it copies
 *   the standing frame whole even without a code 1.
 * So a host that makes a new surface calls QPL_onSize and paints on the code 1 that follows (or
 * simply paints into it); a host that scrolls sets the offset and paints on code 1. A host whose
 * surface and offset stay the same is offered nothing while the page does not change.
 * Code 1 is not returned while the state is below 5 (no page drawn yet), except for a message
 * screen (a failed load) and for the last frame of a page torn down for another before the host
 * took it: the frame that shows the values a refresh lost right before a redundant pair's switch
 * is offered while the other unit's start page loads. */

/* ---- Life cycle (calling order: QPL_init, QPL_start ... QPL_close, QPL_uninit) ---- */
QPL_API int  QPL_init(unsigned flags);        /* 1; bit 0: the screen size follows the page size */
QPL_API int  QPL_uninit(void);                /* 0; closes the engine first when the host did not;
                                                 * -1 from a host callback (below): nothing is undone */
/* QPL_close stops and joins the engine thread. The page's waits end at once, but the writes that
 * QPL_write took (answered 1 or QPL_WRITE_QUEUED) are sent first, in their order: a write already
 * on its way is not cut, and those the engine thread had not sent yet follow it. All of this has
 * one bound, B = soc_contimeo_ms + soc_sndtimeo_ms + soc_rcvtimeo_ms of "qplib.xml" (each 0 or
 * less standing for 10000: 30 s by default), counted from the first close asked. The first write
 * that the controller does not answer (no connection, or no reply within the time-outs) ends the
 * sending; once B has passed, the write on its way is cut and nothing more is sent. The log names
 * each write that did not get through, the host's and the page's own (a click's, an entry of a
 * CODESYS V3 visualisation) alike: "was sent but not answered" (the controller may have applied
 * it) or "was not sent"; a click the engine had not taken yet is named by its place ("was not
 * taken before the engine closed: no write of it was sent"). QPL_close returns within B + 2 s, unless the engine thread is inside one
 * of the host's callbacks then.
 * The engine ends once: a QPL_close or QPL_uninit called on another thread while a close runs
 * waits for that one and returns when it is done, within the same B + 2 s of the first; should a
 * host's callback still hold the engine thread then, it returns at that bound with nothing
 * undone (QPL_uninit answers -1). Called again on the thread whose close runs (from a signal
 * handler), it is refused at once the same way.
 * Called from a host callback (the data server's pReadVal or pWriteVal, on the engine thread or
 * on the web server's), QPL_close cannot wait for that thread: it returns at once and asks the
 * end, which the engine carries out once the callback has returned (the writes first, within B);
 * QPL_update then answers 9, and the host calls QPL_close and QPL_uninit from its own thread.
 * QPL_uninit called there asks the same and answers -1, leaving the library initialised.
 * A host that ends its process without QPL_close (exit(), also from a signal handler, or from
 * another thread while a QPL_close runs) gets no such sending: the engine is stopped at exit,
 * waited for 5 s at most, and the process ends with the host's exit code. */
QPL_API void QPL_close(void);
QPL_API void QPL_start(void);                 /* first call starts the engine; later ones reopen a new QPL_setURL */
QPL_API void QPL_stop(void);                  /* hold the engine: no input, painting or page work */
QPL_API void QPL_resume(void);                /* let it run again */
QPL_API int  QPL_getLibVersion(void);         /* 126 */

/* ---- Window and drawing ---------------------------------------------- */
QPL_API void QPL_setWndHandle(QPL_Window window);       /* bind (non-zero) or release (0) the host window */
QPL_API int  QPL_update(QPL_Status *st);                /* poll: one of the QPL_UPDATE_ codes */
QPL_API int  QPL_paint(QPL_Surface *dc, int width, int height); /* 1 when something was drawn */
QPL_API void QPL_onSize(int width, int height);         /* the host's client size; offers the frame again */
QPL_API void QPL_onBeginDrawing(void);                  /* does nothing */
QPL_API void QPL_entry(void);                           /* = QPL_onBeginDrawing */
QPL_API void QPL_setKestrelType(void);                  /* = QPL_onBeginDrawing */
QPL_API void QPL_onEndDrawing(void);                    /* after the host painted */
QPL_API void QPL_setAutoScale(int mode);                /* 1 fit keeping the aspect, 2 stretch, else none */

/* ---- Input (while running; the status block's offset is added) -------- */
QPL_API int  QPL_mouseDown(int x, int y);               /* 0 */
QPL_API int  QPL_mouseUp(int x, int y);                 /* 0 */

/* ---- Navigation -------------------------------------------------------- */
QPL_API void QPL_setURL(const char *url);               /* start URL (260 bytes), taken by the next QPL_start */
QPL_API void QPL_confirmUrlJump(const char *url);       /* answer to QPL_UPDATE_URL_JUMP */

/* ---- Values and settings ------------------------------------------------ */
/* 0 taken (null forgets the callbacks), -7 version below 100. */
QPL_API int  QPL_setDataservCallbacks(const QPL_DataservCallbacks *cb);
/* The folder of the settings file, the log and the pages. Before QPL_start it takes effect at
 * once (after QPL_init the settings and the log are read anew from there): 1. While the engine
 * runs it is refused: 0, and the folder stays (QPL_close first). NULL or a path of 259 bytes and
 * more: 0. */
QPL_API int  QPL_setWorkingDir(const char *dir);
QPL_API void QPL_setVerbose(int on);                    /* also echo log lines on standard output */

/* ---- Host interface: keys, pointer, navigation, values, services, conversion ---- */
/* Key actions: 1 press, 2 release, 3 press and release. Modifiers: 1 shift, 2 ctrl, 4 alt. */
QPL_API int  QPL_setKeyModifiers(int mods);             /* stores mods & 15; returns it */
QPL_API void QPL_setKeyChar(int action, int code);      /* a character (8 is BACKSPACE) */
QPL_API void QPL_setKeyEvent(int action, const char *keyName); /* "ENTER", "TAB", "FKEY_1" ... (31 chars) */
QPL_API int  QPL_SendMessage(int msg, int key);         /* 1 when the edit overlay took 256 with a clipboard key */
/* Pointer calls act only while the engine runs; the status block's offset is added. */
QPL_API int  QPL_mouseDrag(int x, int y);               /* 0; a move of the pressed pointer */
QPL_API void QPL_mouseMove(int x, int y);               /* hover point and move */
QPL_API void QPL_mouseRightButton(int down, int x, int y);
QPL_API void QPL_mouseMiddleButton(int down, int x, int y);
QPL_API void QPL_onTouch(int type, int finger, int x, int y); /* 0 down, 1 up, 2 move */
QPL_API void QPL_urlJump(const char *url);              /* open a URL (1024 bytes) */
QPL_API void QPL_viewJump(const char *page);            /* open a page of the project by name */
/* A view jump, and a URL jump relative to the controller's folder, asked before the start page has
 * loaded (also right after QPL_start, or while another start page loads) is kept until it has and
 * then served against it: the start page is always loaded first. It waits as long as the start
 * page takes, its failures and retries included; a newer jump of the same kind replaces it, and a
 * later QPL_start (another address) drops it. The call itself returns at once. */
QPL_API int  QPL_onBackPressed(void);                   /* the back step is served by the engine; 1 */
/* Values by operand kind: 1 process value, 2 language text, 4 file, 5 container, 9 and 10 the
 * same for password entries, 99 engine values ("QP_OEM_NAME", "OVT." agent settings; an agent
 * password reads "1" when set, "0" when not; "QP_LOAD_FAILURE": why the start page did not load,
 * in one line as its failed-load screen gives it, the headline of QPL_pageErrorHeadline and the
 * detail (the address, or the file that failed); "" while the status block's error is 0;
 * "QP_WRITE_FAILURE": the last write to the controller that did not get through, a click's or the
 * host's, as the error box tells it (refused or not sent: "failed"; sent and not answered: "the
 * controller may have applied it"), until the operator opens the box; "" when none).
 * dst is emptied first and bounded by size.
 * While the engine runs, what only its thread may do (files, language texts, view and URL
 * jumps of kinds 6 and 7, CGI requests of kind 14, process values written to a controller,
 * containers whose names hold a placeholder or start with '@' (the dialog layer, the message
 * box, the language, the HMI macros) and the keypad's, and writes of the system variables that
 * change the page's state) is handed to the engine thread and the call waits for its result; a
 * read waits 2 s at most (the engine may be waiting on a slow controller) and answers 0 when it
 * was not taken by then. The system variables that answer the page's state ("QP_HowManyObjects",
 * "QP_FOCUS", "QP_TEQ_WIDTH", "QP_TEQ_HEIGHT", "QP_ScaleFactorX"/"Y", "QP_MOUSE.move.x"/"y", the
 * "QP_Tooltip" looks, "QP_imageCacheUsage", "QP_FileOpenDlg.") read at once on the caller's
 * thread what the engine thread last set: such a read never waits for the engine thread nor
 * makes it poll the controller. A host may read and write from any thread at any moment after
 * QPL_start, while pages load too: a process value the poll does not know yet is registered by
 * the call itself and polled from then on, and one written before the engine has tried its start
 * page (where it goes is not known yet) is taken (1) and sent once it has, in its order.
 * A process value of a controller (kinds 1 and 9) reads 1 with its text only once the
 * controller answered that value; until then QPL_read answers 0 with dst empty: the first read
 * of a name, every value of a page just opened (QPL_viewJump, a page change), and a name the
 * controller never answers (on a CODESYS V2 page: one the project does not declare). Once
 * answered it reads as the controller last answered it ("Not available" once the page's limit
 * of failed refreshes is reached). Values of the host's data server (QPL_setDataservCallbacks,
 * value-access modes 0 and 2) read with the result its callback gave. On a CODESYS V2 page a
 * variable is found by the project's name rule, as the page and QPL_write find it:
 * "PLC_PRG.Level", "plc_prg.level" and its address "4,16,2,1" read the same value. */
QPL_API int  QPL_read(const char *name, char *dst, int size, int kind); /* 1 read, 0 not */
/* QPL_write answers the write's result (1 done, 0 not), 99 for an unknown name of kind 99, and,
 * for a write the engine thread did not take within 2 s (it waits on a slow controller),
 * QPL_WRITE_QUEUED: the write waits and runs in its turn, every later host write waits behind
 * it (and answers QPL_WRITE_QUEUED too), and one that then fails is reported in the page's error
 * box. Process values written to a controller and CGI requests are always sent by the engine
 * thread in their order: 1 means taken, and a refusal reaches the error box. A process value's
 * write waits for the controller's answer no longer than the values' staleness bound
 * ("ppo_stale_ms", at least three periods; the close's own bound while it closes): one the
 * controller leaves unanswered holds the values' refresh no longer and is told as sent but not
 * answered (the controller may have applied it), never as failed; "failed" is a write that did
 * not go out or that the controller refused. The error box's button stays while such a write is
 * not seen, until the box is opened.
 * While writes answered QPL_WRITE_QUEUED wait, QPL_read is handed to the engine thread behind
 * them: it answers what they left, or nothing (0) when the engine did not take it within 2 s. A
 * process value of a controller reads as the controller last answered it: a write sent to it shows
 * from the next refresh on. */
#define QPL_WRITE_QUEUED 2
QPL_API int  QPL_write(const char *name, const char *value, int kind);
QPL_API void QPL_setCredentials(const char *user, const char *password, int proxy); /* 0 server, else proxy */
QPL_API void QPL_setCookie(const char *cookie);         /* 256 bytes; taken at the next page change */
QPL_API void QPL_setStartProcessDir(const char *dir);   /* working folder of programs pages start */
QPL_API int  QPL_startWebServer(int port);              /* 1..65534; 0 refused or not started */
QPL_API void QPL_stopWebServer(void);
/* The remote-access agent: settings in "OvtAgent.ini.txt" of the working folder ("OVT." values
 * of kind 99); requests from the portal go to the start page's server (a local start page: the
 * panel's own web server) and to the targets of the relays file. */
QPL_API int  QPL_startOvtAgent(void);                   /* 1 started; 0 while an agent still runs or retries */
QPL_API void QPL_stopOvtAgent(void);                    /* wakes the agent, returns when its thread ended (3 s at most) */
QPL_API int  QPL_isOvtAgentRunning(void);               /* 1 while its tunnel is connected */
/* The station list (XML) turned into the relays file and the HTML list of relay links
 * (htmlFile null: "kwk_stlist.html"); the number of stations, -1 when a file could not be
 * written. */
QPL_API int  QPL_ovtUpdateFromStationFile(const char *stationFile, const char *htmlFile);

/* Project conversion job (natural C layout). */
/* Called with the progress codes on the thread that runs the job (the engine thread while the
 * engine runs, else the host's own inside QPL_convert); returns nothing. */
typedef void (*QPL_ConvertProgress)(void *userData, int32_t code, const char *text, int32_t arg);
typedef struct QPL_ConvertJob {
    int32_t reserved1;
    int32_t action;                    /* 2 import, 3 capture, 4 download */
    int32_t reserved2;
    const char *source;                /* URL or local path of a start page */
    const char *page;                  /* one page name, or NULL for all */
    const char *exportPath;            /* at most 260 bytes kept */
    int32_t width, height;             /* capture size */
    int32_t reserved3;
    void *userData;
    QPL_ConvertProgress progress;      /* called with the progress codes, may be NULL */
} QPL_ConvertJob;
/* 0 or 1 for import and capture (1: the walk succeeded), a download error, 4003 no web
 * address to download, -1000 unsupported action; 0 for a NULL job. While the engine runs the
 * job runs on its thread and the call waits: the progress callback is then called on the
 * engine's thread (it must not wait for the host's), and the engine opens its start page
 * again afterwards. */
QPL_API int  QPL_convert(QPL_ConvertJob *job);

/* ---- TEQ generator ---------------------------------------------------- */
/* Writes TEQ pages (editor version 105) with the engine's page writer. A page is opened,
 * given its header, filled with layers and objects and closed. Emit calls return 1 when
 * the element was written and 0 when it was not (no open page, the object lies outside
 * the view, or a value the page format cannot hold, which is refused and logged: the
 * element is then left out whole and the rest of the page stays readable). */

typedef struct QPL_TeqGenHeader {      /* the page header; 54 bytes, no padding */
    int16_t  viewWidth, viewHeight;    /* page size; objects are clipped to it */
    uint8_t  background[3];            /* red, green, blue */
    uint8_t  fill[3];                  /* initial interior colour */
    uint8_t  line[3];                  /* initial outline colour */
    char     fontName[33];             /* zero-terminated, at most 32 characters */
    uint16_t fontStyle;                /* 1 bold, 2 italic, 4 underline, 8 strike-out */
    uint16_t fontSize;                 /* points */
    uint8_t  outline;                  /* 0 off, else on */
    uint8_t  interior;                 /* 0 off, else on */
    uint8_t  lineWidth;                /* pixels */
    uint8_t  lineStyle;                /* 0 solid, 1-7 patterns, 8 none */
} QPL_TeqGenHeader;

typedef struct QPL_TeqGenEvent {       /* one entry of an object's action list */
    int32_t kind;                      /* 0 none, 1 write, 2 toggle, 3 tap on, 4 tap off, 5 increment, 7 */
    char    destination[128];
    char    source[128];
    int32_t destinationKind;           /* operand kinds: 1 process value, 3 string, 5 container ... */
    int32_t sourceKind;
    int32_t event;                     /* 0 mouse down, 1 mouse up, 2 repaint, 4 focus gained */
} QPL_TeqGenEvent;

/* Text alignment of an object (QPL_TeqGenObject.alignment), or-ed: horizontal and vertical. */
#define QPL_TEQGEN_ALIGN_RIGHT   1     /* the text ends at the right edge */
#define QPL_TEQGEN_ALIGN_MIDDLE  2     /* centred vertically */
#define QPL_TEQGEN_ALIGN_CENTRE  4     /* centred horizontally */
#define QPL_TEQGEN_ALIGN_BOTTOM  8     /* on the bottom edge */

typedef struct QPL_TeqGenObject {      /* one page object */
    int32_t x, y, width, height;       /* object box (low 16 bits used) */
    uint8_t lineStyle;
    int8_t  lineWidth;
    uint8_t interior;                  /* 0 off, 1 on */
    uint8_t interiorColor[3];          /* red, green, blue */
    uint8_t text1Kind;                 /* operand kind of the first text; 0 none */
    char    text1[128];
    uint8_t outline;                   /* 0 off, 1 on */
    uint8_t outlineColor[3];
    uint8_t text2Kind;                 /* operand kind of the second text; 0 none */
    char    text2[128];
    char    fontName[32];
    uint8_t fontStyle;                 /* 1 bold, 2 italic, 4 underline, 8 strike-out */
    uint8_t fontSize;                  /* points */
    uint8_t alignment;                 /* QPL_TEQGEN_ALIGN_ bits; 0 top left */
    uint8_t flag;                      /* bit 0: the text colour below is used */
    uint8_t thirdColor[3];             /* text colour */
    uint8_t inputOp;                   /* input condition: operator (0 none, 1 =, 3 <>, 4 >, 5 >=, 6 <, 7 <=) */
    uint8_t inputLeftKind;
    char    inputLeft[128];
    uint8_t inputRightKind;
    char    inputRight[128];
    uint8_t visibleOp;                 /* visibility condition: the object is hidden while it holds */
    uint8_t visibleLeftKind;
    char    visibleLeft[128];
    uint8_t visibleRightKind;
    char    visibleRight[128];
    QPL_TeqGenEvent event1;
    QPL_TeqGenEvent event2;
    uint8_t inputMode;                 /* set by the exports: 0, or 1 for an edit box */
    uint8_t contentKind;               /* 4: content is a picture name; else a text */
    char    content[128];
} QPL_TeqGenObject;

QPL_API int  QPL_TEQGEN_openTeq(const char *path);                 /* 1 opened, -1 failed */
QPL_API int  QPL_TEQGEN_closeTeq(void);                            /* 1 page complete on disk */
QPL_API int  QPL_TEQGEN_emitTeqHeader(const QPL_TeqGenHeader *header);
QPL_API int  QPL_TEQGEN_emitLayerTeq(const char *name, int kind);  /* 0 foreground, 1 background */
QPL_API int  QPL_TEQGEN_emitPainterStaticText(const QPL_TeqGenObject *obj);
QPL_API int  QPL_TEQGEN_emitPainterMultiLine(const QPL_TeqGenObject *obj);  /* = static text */
QPL_API int  QPL_TEQGEN_emitPainterEditBox(const QPL_TeqGenObject *obj);
QPL_API int  QPL_TEQGEN_emitPainterLine(const QPL_TeqGenObject *obj);
QPL_API int  QPL_TEQGEN_emitPainterPolyline(const QPL_TeqGenObject *obj);
QPL_API int  QPL_TEQGEN_emitPainterRectangle(const QPL_TeqGenObject *obj);
QPL_API int  QPL_TEQGEN_emitPainterEllipse(const QPL_TeqGenObject *obj);
QPL_API int  QPL_TEQGEN_emitPainterPolygon(const QPL_TeqGenObject *obj);
QPL_API int  QPL_TEQGEN_emitPainterImage(const QPL_TeqGenObject *obj);      /* a button */
QPL_API int  QPL_TEQGEN_emitPainterButton(const QPL_TeqGenObject *obj);     /* = image */
QPL_API int  QPL_TEQGEN_emitPainterFileViewer(const QPL_TeqGenObject *obj);
/* An invisible event object that copies source (a string) into the container destination
 * when the page gains the focus. */
QPL_API int  QPL_TEQGEN_emitPainterEventForValueInit(const char *destination, int unused,
                                                    const char *source);
QPL_API int  QPL_TEQGEN_exportFile(const char *name);              /* RAM-disk page into the page cache */

#ifdef __cplusplus
}
#endif

#endif /* QPLIB_H */
