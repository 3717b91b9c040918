// Simatic S7 values: S7 read and write jobs posted to the controller's web server. A page's values
// are read as one configured block of a data block, in parts; each write is one job.
#pragma once

#include <cstdint>

struct SLIST_List;
struct TcrEntry;

constexpr int S7_AREA_DB = 0x84;
constexpr int S7_READ_JOB_SIZE = 24;   // a read job: the header and the one item it addresses
constexpr int S7_WRITE_JOB_SIZE = 255; // the buffer a write job is built in
constexpr int S7_REPLY_HEAD = 18;      // header bytes before the data of a read reply

// The S7 address of a process value, from its symbol's attribute fields.
struct S7_Address {
    int valid; // field 4 is 1
    int type;  // S7 type code (1 BOOL ... 8 REAL, 19 STRING)
    int count; // elements; a STRING's maximum length plus its two length bytes
    int area;
    int db;
    int byte;
    int bit;
};

// ---- Pure parts (also the fuzz target's) -------------------------------------------------------
int S7_parseAddress(const char *attributes, S7_Address *out); // 1 when valid
// Builds a read job for count elements of type at the bit address of a data block; its length.
int S7_buildReadJob(uint8_t *out, int size, int type, int count, int db, int bitAddress, uint16_t reference);
// Builds a write job of value; its length, or 0 when the type cannot be written or it does not fit.
int S7_buildWriteJob(uint8_t *out, int size, const S7_Address *a, const char *value, uint16_t reference);
// Decodes the value of a at bytes[0..available) into out; 1, or 0 when it cannot be decoded there.
int S7_decode(const S7_Address *a, const uint8_t *bytes, int available, char *out, int size);
// The data of a read reply for a part of partLength bytes: 1 with *data set (the last partLength
// bytes), 0 when the reply is too short. *exact tells a reply of 18 header bytes plus the data.
int S7_replyData(const uint8_t *reply, int length, int partLength, const uint8_t **data, int *exact);

// ---- Engine ---------------------------------------------------------------------------------------
void S7_readParams();                                    // the block parameters of the start page
int S7_readValues(const char *host, SLIST_List *list);   // reads the block, stores the list's values
int S7_writeValue(const char *host, const char *name, const char *value); // 1 when the job was answered 200
