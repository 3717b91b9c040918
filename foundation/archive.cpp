// Archive extraction through minizip and zlib over the engine's file-handle layer.
#include "foundation/archive.h"

#include "foundation/log.h"
#include "foundation/ramdisk.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"

#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

// One extraction step moves at most this many bytes. ZIP_extractEntry allocates one such buffer,
// GZ_decompress a block of two, one half for input and one for output.
constexpr int kWorkSize = 8192;

// Undoes the cast in fileOpen, which carries an int handle inside minizip's stream pointer. Handle
// 0 becomes a null pointer, which minizip takes as a failed open.
int handleOf(voidpf stream) {
    return int(reinterpret_cast<intptr_t>(stream));
}

// Mode flags as minizip gives them: read alone "rb", existing "r+b", create "wb".
const char *modeOf(int flags) {
    // Only the read and write bits are compared, so read combined with "existing" (1 + 4 = 5)
    // still gives "rb". This test must come before the one for the existing flag, or opening an
    // archive would ask for "r+b". Create alone (8) leaves 0 under the mask and falls through to
    // "wb".
    if ((flags & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) return "rb";
    if (flags & ZLIB_FILEFUNC_MODE_EXISTING) return "r+b";
    if (flags & ZLIB_FILEFUNC_MODE_CREATE) return "wb";
    return nullptr;
}

voidpf ZCALLBACK fileOpen(voidpf, const char *name, int flags) {
    const char *mode = modeOf(flags);
    return mode ? reinterpret_cast<voidpf>(intptr_t(RA_openOrZero(name, mode))) : nullptr;
}

uLong ZCALLBACK fileRead(voidpf, voidpf stream, void *buffer, uLong size) {
    // The count parameter is an int, so a larger request is cut to INT_MAX. A negative result has
    // to become 0, because as an unsigned uLong it would read as a huge byte count.
    int n = RA_read(buffer, 1, int(size > INT_MAX ? INT_MAX : size), handleOf(stream));
    return n > 0 ? uLong(n) : 0;
}

uLong ZCALLBACK fileWrite(voidpf, voidpf stream, const void *bytes, uLong size) {
    int n = RA_write(bytes, 1, int(size > INT_MAX ? INT_MAX : size), handleOf(stream));
    return n > 0 ? uLong(n) : 0;
}

long ZCALLBACK fileTell(voidpf, voidpf stream) {
    return long(RA_tell(handleOf(stream)));
}

long ZCALLBACK fileSeek(voidpf, voidpf stream, uLong offset, int origin) {
    if (origin < 0 || origin > 2) return -1;
    RA_seek(handleOf(stream), int64_t(offset), origin);
    return 0;
}

int ZCALLBACK fileClose(voidpf, voidpf stream) {
    RA_close(handleOf(stream));
    return 0;
}

int ZCALLBACK fileError(voidpf, voidpf) {
    return 0;
}

int outputOpen(const char *name, int flags) {
    const char *mode = modeOf(flags);
    return mode ? RA_openOrZero(name, mode) : 0;
}

int outputWrite(int handle, const void *bytes, int count) {
    return RA_write(bytes, 1, count, handle);
}

int outputClose(int handle) {
    return RA_close(handle);
}

// Built once, on the first call that passes no table of its own, and shared read-only afterwards.
const ZIP_FileFuncs &defaultFuncs() {
    static const ZIP_FileFuncs funcs = [] {
        ZIP_FileFuncs f;
        ZIP_initFileFuncs(&f);
        return f;
    }();
    return funcs;
}

bool hasHighByte(const char *s) {
    // The cast matters where char is signed: byte 0xE4 would be -28 there and never reach 0x80.
    for (; *s; s++)
        if (static_cast<unsigned char>(*s) >= 0x80) return true;
    return false;
}

// CODESYS V2 archives name their single page with bytes the RAM disk cannot match reliably:
// the output takes the archive's name instead, "Page_xml.zip" giving "Page.xml".
void nameFromArchive(char *out, int size, const char *archive) {
    STR_copy(out, archive, size);
    char *dot = std::strrchr(out, '.');
    char *slash = std::strrchr(out, '/');
    // A dot before the last slash belongs to a folder, so "a.b/Page_xml" keeps it.
    if (dot && (!slash || dot > slash)) *dot = '\0';
    // Only the last underscore changes: "My_Page_xml.zip" gives "My_Page.xml".
    if (char *underscore = std::strrchr(out, '_')) *underscore = '.';
}

} // namespace

void ZIP_initFileFuncs(ZIP_FileFuncs *funcs) {
    if (!funcs) return;
    funcs->reading.zopen_file = fileOpen;
    funcs->reading.zread_file = fileRead;
    funcs->reading.zwrite_file = fileWrite;
    funcs->reading.ztell_file = fileTell;
    funcs->reading.zseek_file = fileSeek;
    funcs->reading.zclose_file = fileClose;
    funcs->reading.zerror_file = fileError;
    funcs->reading.opaque = nullptr;
    funcs->openOutput = outputOpen;
    funcs->write = outputWrite;
    funcs->closeOutput = outputClose;
}

// Works on the entry the archive's cursor stands on and does not move it; ZIP_extractArchive steps
// on between calls. Names are settled before the entry is opened, so a skipped name costs no
// decompression.
int ZIP_extractEntry(unzFile zip, const char *prefix, int lowerCase, const char *archive,
                     const ZIP_FileFuncs *funcs) {
    if (!funcs) funcs = &defaultFuncs();
    char entryName[RA_NAME_SIZE];
    unz_file_info info;
    int err = unzGetCurrentFileInfo(zip, &info, entryName, sizeof entryName, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK) {
        LOG_printStr(0, "zlib: error with zipfile in unzGetCurrentFileInfo\n", nullptr);
        return err;
    }
    if (info.size_filename >= sizeof entryName) { // minizip leaves a cut name unterminated
        LOG_printStr(0, "zlib: entry name too long, skipped\n", nullptr);
        return ZIP_SKIPPED;
    }
    entryName[info.size_filename] = '\0';

    const char *name = entryName;
    char derived[RA_NAME_SIZE];
    if (QP_Settings.codesysGeneration == 2 && hasHighByte(entryName) && archive) {
        nameFromArchive(derived, sizeof derived, archive);
        name = derived;
    }
    size_t len = std::strlen(name);
    if (len == 0 || name[len - 1] == '/' || name[len - 1] == '\\') return ZIP_SKIPPED; // a folder
    // The check comes after a name may have been derived from the archive's, so it covers both
    // sources. The caller's prefix is added later and is not part of it.
    if (!RA_confinedName(name)) {
        LOG_printStr(0, "zlib: refused entry name %s\n", name);
        return ZIP_SKIPPED;
    }
    char outName[RA_NAME_SIZE];
    STR_copy(outName, prefix ? prefix : "", sizeof outName);
    // A name that does not fit behind the prefix is skipped, since a shortened one could collide
    // with another entry's output.
    if (!STR_append(outName, name, sizeof outName)) {
        LOG_printStr(0, "zlib: entry name too long: %s\n", name);
        return ZIP_SKIPPED;
    }

    std::unique_ptr<char[]> work(new (std::nothrow) char[kWorkSize]);
    if (!work) {
        LOG_printStr(0, "zlib: error allocating memory\n", nullptr);
        return -104;
    }
    err = unzOpenCurrentFile(zip);
    if (err != UNZ_OK) {
        LOG_printStr(0, "zlib: error with zipfile in unzOpenCurrentFile: %s\n", entryName);
        return err;
    }
    LOG_printStr(0, "zlib: File: %s\n", outName);
    // Lowers the prefix along with the entry name. It must precede the open, because the delete
    // and the cache store below use the same string.
    if (lowerCase) STR_toLower(outName);
    int out = funcs->openOutput(outName, ZLIB_FILEFUNC_MODE_CREATE);
    if (out <= 0) {
        LOG_printStr(0, "zlib: error opening %s\n", outName);
        unzCloseCurrentFile(zip);
        return ZIP_SKIPPED; // not written, so not counted; the next entry may still fit
    }
    int result = 0;
    // A 20000-byte entry arrives as 8192, 8192 and 3616 bytes, then 0 for its end. A short write
    // counts as a failure.
    for (;;) {
        int n = unzReadCurrentFile(zip, work.get(), kWorkSize);
        if (n < 0) {
            LOG_printStr(0, "zlib: error with zipfile in unzReadCurrentFile\n", nullptr);
            result = n;
            break;
        }
        if (n == 0) break;
        if (funcs->write(out, work.get(), n) != n) {
            LOG_printStr(0, "zlib: error in writing extracted file\n", nullptr);
            result = -1;
            break;
        }
    }
    funcs->closeOutput(out);
    // The close is needed after a failure too, to release the entry's read state, but its result
    // counts only if the copying succeeded, so the first error is the one returned.
    err = unzCloseCurrentFile(zip); // checks the entry's CRC
    if (result == 0 && err != UNZ_OK) {
        LOG_printStr(0, "error with zipfile in unzCloseCurrentFile\n", nullptr);
        result = err;
    }
    if (result != 0) {
        // A cut or corrupt page must not be found under its name later.
        if (funcs->openOutput == outputOpen) RA_delete(outName);
        return result;
    }
    if (QP_Settings.export_en) RES_remoteFiles()->storeCached(outName, outName);
    return 0;
}

int ZIP_extractArchive(const char *archive, const char *prefix, int, int, int lowerCase,
                       const ZIP_FileFuncs *funcs) {
    if (!archive) return 0;
    if (!funcs) funcs = &defaultFuncs();
    // unzOpen2 takes a non-const pointer, so it gets a local copy and the caller's table stays
    // const.
    zlib_filefunc_def reading = funcs->reading;
    unzFile zip = unzOpen2(archive, &reading);
    if (!zip) {
        LOG_printStr(0, "zlib: error with '%s' in unzOpen\n", archive);
        return 0;
    }
    int count = 0;
    unz_global_info global;
    if (unzGetGlobalInfo(zip, &global) != UNZ_OK) {
        LOG_printStr(0, "zlib: error with '%s' in unzGetGlobalInfo\n", archive);
        // With no entries the loop below is passed over, and the archive is still closed on the
        // common path.
        global.number_entry = 0;
    }
    for (uLong i = 0; i < global.number_entry; i++) {
        int r = ZIP_extractEntry(zip, prefix, lowerCase, archive, funcs);
        if (r == 0)
            count++;
        else if (r != ZIP_SKIPPED)
            break;
        // The test on i keeps the cursor from stepping past the last entry, which minizip reports
        // as an error and which would reset the count. A real stepping error returns 0 even if
        // files were written, whereas a failed entry keeps the count reached before it.
        if (i + 1 < global.number_entry && unzGoToNextFile(zip) != UNZ_OK) {
            LOG_printStr(0, "zlib: error with '%s' in unzGoToNextFile\n", archive);
            count = 0;
            break;
        }
    }
    unzClose(zip);
    return count;
}

int ZIP_extractAll(const char *archive, int lowerCase) {
    return ZIP_extractArchive(archive, nullptr, 0, 0, lowerCase, nullptr);
}

int GZ_decompress(const char *input, const char *output, const ZIP_FileFuncs *funcs) {
    if (!funcs) funcs = &defaultFuncs();
    std::unique_ptr<unsigned char[]> work(new (std::nothrow) unsigned char[2 * kWorkSize]);
    if (!work) return -2;
    unsigned char *inBuf = work.get();
    unsigned char *outBuf = work.get() + kWorkSize;

    z_stream z{};
    // 15 allows the largest window, 32 KiB, and 16 makes zlib accept the gzip wrapper only, so
    // zlib-wrapped data ends as GZ_DAMAGED.
    if (inflateInit2(&z, 15 + 16) != Z_OK) return -1; // gzip header and trailer
    const zlib_filefunc_def &rf = funcs->reading;
    voidpf in = input ? rf.zopen_file(rf.opaque, input, ZLIB_FILEFUNC_MODE_READ) : nullptr;
    // The output is opened only once the input is, so a missing input creates no output file.
    int out = in && output ? funcs->openOutput(output, ZLIB_FILEFUNC_MODE_CREATE) : 0;
    if (!in || out <= 0) {
        if (in) rf.zclose_file(rf.opaque, in);
        inflateEnd(&z);
        return -1;
    }

    int result = 0;
    bool complete = false; // the last member ended properly
    bool inputEnded = false;
    bool lastHadRoom = true; // inflate stopped for want of input, not of output room
    for (;;) {
        // Refilling waits until the buffer is used up, since resetting next_in earlier would drop
        // unread bytes, such as the start of a following member.
        if (z.avail_in == 0 && !inputEnded) {
            uLong n = rf.zread_file(rf.opaque, in, inBuf, kWorkSize);
            if (n > 0) {
                z.next_in = inBuf;
                z.avail_in = uInt(n);
            } else {
                inputEnded = true;
            }
        }
        // If the last call filled the output buffer, inflate may still hold decoded bytes, so the
        // loop goes round again even without input. Empty input leaves here at once with complete
        // still false.
        if (z.avail_in == 0 && inputEnded && (complete || lastHadRoom)) break;
        if (complete) { // more bytes after a member: the next member of a concatenation
            inflateReset(&z);
            complete = false;
        }
        z.next_out = outBuf;
        z.avail_out = kWorkSize;
        int r = inflate(&z, Z_NO_FLUSH);
        int produced = kWorkSize - int(z.avail_out);
        // Written before the return code is looked at, so bytes decoded ahead of an error still
        // reach the output. With avail_out at 3192, 5000 bytes are written.
        if (produced > 0 && funcs->write(out, outBuf, produced) != produced) {
            result = GZ_WRITE_FAILED;
            break;
        }
        lastHadRoom = z.avail_out != 0;
        if (r == Z_STREAM_END) {
            complete = true;
        } else if (r == Z_BUF_ERROR) {
            // Z_BUF_ERROR only means that this call made no progress, so it is final just when no
            // input can follow.
            if (inputEnded && z.avail_in == 0) break; // no progress possible: cut short
        } else if (r != Z_OK) {
            result = GZ_DAMAGED;
            break;
        }
    }
    // An earlier write failure keeps its own code. Unlike ZIP_extractEntry, this function leaves
    // the partial output in place.
    if (result == 0 && !complete) result = GZ_DAMAGED; // truncated (or empty) input
    if (result == GZ_DAMAGED) LOG_printStr(0, "zlib: damaged or truncated gzip data in %s\n", input);
    inflateEnd(&z);
    rf.zclose_file(rf.opaque, in);
    funcs->closeOutput(out);
    return result;
}

int GZ_decompressFile(const char *input, const char *output) {
    return GZ_decompress(input, output, nullptr);
}
