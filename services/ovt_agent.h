// Remote-access agent: relays the panel through the remote-access portal on a thread of its own.
#pragma once

int OvtAgent_isAvailable();              // 1 when this build contains the agent
int OvtAgent_main(const char *startUrl); // the agent thread's body; returns when the agent stops
int OvtAgent_isRunning();                                      // 1 while the agent runs
void OvtAgent_stop();                                          // ends the agent loop (closes its tunnel)
int OvtAgent_readSetting(const char *key, char *out, int size); // an agent setting for QPL_read; 1 read
int OvtAgent_writeSetting(const char *key, const char *value); // changes one ("SAVE" writes the file)
int OvtAgent_updateFromStationFile(const char *stationPage);   // relays rebuilt from the station list
