// The desktop program: start-up in its order (settings, working folder, command line, window,
// plug-ins, engine), the application's commands (log file, settings file, remote-access agent,
// About, New, Open) and the orderly shutdown.
#pragma once

constexpr const char *APP_VERSION = "1.6.51.166";

int APP_run(int argc, char **argv); // the program's exit code: 0 after a normal end, 1 when start-up failed

// Opening a document (a URL, a shortcut file, an HTML page) while the program runs.
void APP_openDocument(const char *name);
// The address prompt ("Configuration": File > New, View > Configuration, the hot key), where an
// address is typed; the one it opens joins the recent documents.
void APP_promptAddress();
// The start address a command-line document stands for ("" for none); the HMI folder of an HTML
// page is set on the way.
void APP_startUrlOf(const char *document, char *url, int size);
// Shows a text file in the text viewer: the program of the registry value "Settings"/"text_viewer",
// else xdg-open; started with an argument vector, never through a shell. 1 started.
int APP_showTextFile(const char *path);
// Opens a link a page handed over (a document, "mailto:", "tel:", a "_blank" target) with the
// desktop's opener (xdg-open), the link as one argument. 1 started.
int APP_openLink(const char *link);
// The log dump of Ctrl + "Open Log File...": process values, containers and alarm tables, with
// every password value masked.
void APP_dumpValues();
