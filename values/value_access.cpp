// Process-value access by value-access mode.
#include "values/value_access.h"

#include "foundation/engine_lock.h"
#include "foundation/error_seen.h"
#include "foundation/log.h"
#include "foundation/platform_time.h"
#include "foundation/settings.h"
#include "foundation/streams.h"
#include "foundation/strings.h"
#include "values/dataserv.h"
#include "values/input_validation.h"
#include "values/links.h"
#include "values/process_points.h"
#include "values/symbols.h"
#include "values/sysvars.h"
#include "values/value_kinds.h"

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kValueSize = 256;
std::atomic<int> g_mode{VAM_HOST};

// The polled point of a name: a symbol's point is kept under its controller address. Registers
// a name the poll does not know yet.
const char *controllerPoint(const char *name) {
    if (PPO_find(name)) return name;
    const char *registered = PPO_register(name);
    return registered ? registered : name;
}

// The controller address of a name, copied: the resolution's own buffers are a ring that
// later resolutions reuse.
std::string addressOf(const char *name) {
    const char *address = PPO_toAddress(name);
    return address ? address : "";
}

// The host's answers, kept from cycle to cycle (see PPO_beginValueCycle): the controller
// address of the name, and the host's result and text as it gave them. An answer counts only in
// the cycle that asked for it; the next cycle asks again and overwrites it in place, so an
// unchanged page asks the host once per value and cycle and allocates nothing. The answers lie
// in the order they were first asked, and a page reads its values in the same order on each
// cycle: the slot after the last one read is tried before the index.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// One kept answer in KeptAnswers::block: this header, the name and its end, then the text.
struct KeptHeader {
    int32_t result;
    uint32_t nameLength;
    uint32_t textLength;
};
struct ValueCycle {
    bool on = false;
    uint32_t cycle = 1; // the running cycle's number; answers of other cycles are asked again
    struct Answer {
        std::string name;
        uint32_t cycle = 0;
        uint32_t kept = 0; // the keeping (KeptAnswers::number) that holds this answer
        int result = 0;
        std::string address;
        std::string text;
    };
    std::vector<Answer> answers;
    std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> index; // name -> slot
    size_t hint = 0;              // the slot after the last one read
    bool asking = false;          // the host is answering: a read it makes meanwhile is not kept
    char returned[2][kValueSize]; // PPO_getValue's texts, two in turn as the data server's
    int next = 0;
    // The answers one redraw gave out (see PPO_keepAnswers), each name once, in one block that an
    // unchanged cycle reads straight through: nothing else is touched when none changed.
    struct KeptAnswers {
        bool on = false;
        bool whole = false;  // every host value the redraw read is in the block, as it read it
        uint32_t number = 0; // the running keeping's number
        std::string block;
    } kept;
};
thread_local ValueCycle t_cycle;
constexpr size_t kKeptAnswers = 4096; // more names than any page shows: start the store anew

// Every answer kept so far is asked again when next read. A keeping that runs meanwhile no
// longer holds what the reads saw: a name read again may have got another answer.
void forgetAnswers() {
    ValueCycle &c = t_cycle;
    if (++c.cycle == 0) c.cycle = 1;
    if (c.kept.on) c.kept.whole = false;
}

size_t answerSlot(ValueCycle &c, const char *name) {
    if (c.hint < c.answers.size() && c.answers[c.hint].name == name) return c.hint;
    auto it = c.index.find(std::string_view(name));
    if (it != c.index.end()) return it->second;
    if (c.answers.size() >= kKeptAnswers) {
        c.answers.clear();
        c.index.clear();
    }
    c.index.try_emplace(name, c.answers.size());
    c.answers.push_back(ValueCycle::Answer{name, 0, 0, 0, {}, {}});
    return c.answers.size() - 1;
}

void keepAnswer(ValueCycle::KeptAnswers &k, ValueCycle::Answer &a) {
    a.kept = k.number;
    const KeptHeader h{a.result, static_cast<uint32_t>(a.name.size()), static_cast<uint32_t>(a.text.size())};
    k.block.append(reinterpret_cast<const char *>(&h), sizeof h);
    k.block.append(a.name.c_str(), a.name.size() + 1);
    k.block.append(a.text);
}

// The host's answer for name, asked once per cycle; null outside a cycle. The caller passes its
// thread's store (each use of a library's thread-local calls the resolver).
const ValueCycle::Answer *cycleAnswer(ValueCycle &c, const char *name) {
    // A host that reads a value from inside its own answer could grow the store under the
    // slot being filled: such a read asks the host directly.
    if (!c.on || c.asking) return nullptr;
    const size_t slot = answerSlot(c, name);
    c.hint = slot + 1;
    ValueCycle::Answer &a = c.answers[slot];
    if (a.cycle != c.cycle) {
        const char *address = PPO_toAddress(name);
        a.address.assign(address ? address : ""); // the resolution's ring is reused later
        char value[kValueSize] = ""; // whole: a host may write its text without an end
        c.asking = true;
        a.result = EXTDS_readVal(a.address.c_str(), value);
        c.asking = false;
        a.text.assign(value);
        a.cycle = c.cycle;
    }
    if (c.kept.on && a.kept != c.kept.number) keepAnswer(c.kept, a);
    return &a;
}

// A host value read past the cycle's store while answers are kept: the keeping misses it.
void readPastTheStore(ValueCycle &c) {
    if (c.kept.on) c.kept.whole = false;
}

} // namespace

void PPO_beginValueCycle() {
    forgetAnswers();
    t_cycle.hint = 0;
    t_cycle.on = true;
}

void PPO_endValueCycle() {
    t_cycle.on = false;
    forgetAnswers();
}

int PPO_accessMode() {
    return g_mode.load();
}

void PPO_keepAnswers(int on) {
    ValueCycle &c = t_cycle;
    ValueCycle::KeptAnswers &k = c.kept;
    // Converted values (symbols) and a controller's values are not the host's answers as read.
    const bool asRead = PPO_accessMode() != VAM_CONTROLLER && TCR_isEmpty();
    if (on) {
        if (++k.number == 0) k.number = 1;
        k.block.clear();
        k.whole = asRead;
    } else if (!asRead) {
        k.whole = false;
    }
    k.on = on != 0;
}

int PPO_keepingWhole() {
    const ValueCycle::KeptAnswers &k = t_cycle.kept;
    return k.on && k.whole ? 1 : 0;
}

int PPO_keptAnswersUnchanged() {
    const ValueCycle::KeptAnswers &k = t_cycle.kept;
    if (k.on || !k.whole || PPO_accessMode() == VAM_CONTROLLER || !TCR_isEmpty()) return -1;
    const char *p = k.block.data();
    const char *const end = p + k.block.size();
    while (p < end) {
        KeptHeader h;
        std::memcpy(&h, p, sizeof h);
        const char *name = p + sizeof h;
        const char *text = name + h.nameLength + 1;
        p = text + h.textLength;
        // Asked by the name's address now: a placeholder in the name may name another value.
        char value[kValueSize] = ""; // whole: a host may write its text without an end
        if (EXTDS_readVal(addressOf(name).c_str(), value) != h.result) return 0;
        if (value[h.textLength] != 0 || std::memcmp(value, text, h.textLength) != 0) return 0;
    }
    return 1;
}

const char *PPO_cycleText(const char *name, int *result, size_t *length) {
    // Without symbols nothing converts a host's answer: PPO_getValue's text and PPO_readValue's
    // are the answer as the host gave it.
    if (!name || PPO_accessMode() == VAM_CONTROLLER || !TCR_isEmpty()) return nullptr;
    ValueCycle &c = t_cycle;
    const ValueCycle::Answer *a = cycleAnswer(c, name);
    if (!a) return nullptr;
    if (result) *result = a->result;
    if (length) *length = a->text.size();
    return a->text.c_str();
}

void PPO_setAccessMode(int mode) {
    if (mode < 0 || mode > 2) return;
    // With values from a controller its files are fetched from it too (remote file mode),
    // unless the setting "remote_mode" keeps files local.
    RES_setRemote(mode != 0 && QP_Settings.remote_mode == 0);
    if (mode != 0 && QP_Settings.remote_mode == 2) mode = VAM_HOST_THEN_CONTROLLER;
    g_mode.store(mode);
    PPO_setOrderChanged();
    VL_links()->requestFullRedraw();
}

int PPO_readValue(const char *name, char *out, int size) {
    if (!out || size < 1) return 0;
    out[0] = 0;
    if (!name) return 0;
    if (PPO_accessMode() == VAM_CONTROLLER) return PPO_copyValue(controllerPoint(name), out, size);
    ValueCycle &c = t_cycle;
    if (const ValueCycle::Answer *a = cycleAnswer(c, name)) {
        char value[kValueSize];
        STR_copy(value, a->text.c_str(), sizeof value);
        if (a->result == 1) VAL_fromControllerByAddress(a->address.c_str(), value);
        STR_copy(out, value, size);
        return a->result;
    }
    readPastTheStore(c);
    std::string address = addressOf(name);
    // The host fills a full value; the caller's buffer may be smaller.
    char value[kValueSize] = "";
    int result = EXTDS_readVal(address.c_str(), value);
    if (result == 1) VAL_fromControllerByAddress(address.c_str(), value);
    STR_copy(out, value, size);
    return result;
}

int PPO_readAnswered(const char *name, char *out, int size) {
    if (PPO_accessMode() != VAM_CONTROLLER) return PPO_readValue(name, out, size);
    if (!out || size < 1) return 0;
    out[0] = 0;
    if (!name) return 0;
    return PPO_copyAnswer(controllerPoint(name), out, size);
}

const char *PPO_getValue(const char *name) {
    if (!name) return nullptr;
    if (PPO_accessMode() == VAM_CONTROLLER) {
        // Every shown value is read so on each cycle: a known point is looked up once.
        if (const ProcessPoint *point = PPO_find(name)) return point->value;
        return PPO_valuePtr(controllerPoint(name));
    }
    ValueCycle &c = t_cycle;
    if (const ValueCycle::Answer *a = cycleAnswer(c, name)) {
        char *buffer = c.returned[c.next];
        c.next ^= 1;
        STR_copy(buffer, a->text.c_str(), kValueSize);
        VAL_fromControllerByAddress(name, buffer);
        return buffer;
    }
    readPastTheStore(c);
    std::string address = addressOf(name);
    char *buffer = EXTDS_readValAlternating(address.c_str());
    VAL_fromControllerByAddress(name, buffer);
    return buffer;
}

namespace {

// A write waits for the controller no longer than a refresh may: one the controller leaves
// unanswered for the staleness bound ends there, so that the refresh of the values comes again,
// and the values that it kept from coming for that long are lost at once. A bound the caller set
// on its waits (the close's) stands.
int writeToController(const char *name, char *buffer, int flag) {
    const VL_Links *link = VL_links();
    link->beforeWrite(); // its own bound starts when it goes out
    const unsigned period = link->period();
    const uint32_t bound = link->waitsLimited() ? 0 : PPO_staleBoundMs(period);
    if (bound) link->limitWaits(SYS_deadlineAfter(bound));
    const int result = link->writeValue(link->targetAddress(), name, buffer, flag);
    if (bound) link->limitWaits(0);
    if (result != 1 && bound) PPO_loseStaleValues(period);
    // Told until the operator has seen it: a write that went out unanswered may have been applied
    // (a repeated toggle would undo it), so it is never called failed.
    if (result == -1)
        LOG_errorUntilSeen("The write of %s was sent but not answered: the controller may have applied it\n", name);
    else if (!result)
        LOG_errorUntilSeen("KL: Failed to write on PPO !\n \"%s\"\n", name);
    return result == 1 ? 1 : 0;
}

} // namespace

int PPO_writeValue(const char *name, const char *text, int flag) {
    if (!name) return 0;
    char buffer[kValueSize];
    STR_copy(buffer, text ? text : "", sizeof buffer);
    int ok = 1;
    VAL_checkWrite(name, buffer, &ok);
    if (!ok) return 0; // the check has reported the error
    forgetAnswers(); // the next read asks the host again
    switch (PPO_accessMode()) {
    case VAM_CONTROLLER: {
        int result = writeToController(name, buffer, flag);
        PPO_requestReorder();
        return result;
    }
    case VAM_HOST_THEN_CONTROLLER:
        if (EXTDS_writeVal(name, buffer, nullptr)) return 1;
        return writeToController(name, buffer, flag);
    default:
        return EXTDS_writeVal(addressOf(name).c_str(), buffer, nullptr);
    }
}

int PPO_requestReorder() {
    if (SV_updateAfterPpoWrite()) VL_links()->wakeLoop();
    return 1;
}

int PPO_dialogHook(const char *name, char *out) {
    if (!out) return 0;
    out[0] = 0;
    if (!name) return 0;
    char address[kValueSize];
    STR_copy(address, name, sizeof address);
    TCR_symbolToAddress(address, address);
    int result = PPO_readValue(address, out, kValueSize);
    if (result <= 0) out[0] = 0;
    return result;
}

int CGI_sendWithMethod(const char *method, const char *command) {
    if (QP_Settings.mfc_http_en != 0) return VL_links()->sendLocal(method, command);
    if (!method || !*method)
        method = "GET";
    else if (STR_startsWith("POST", method))
        method = "POST";
    else if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
        return 0;
    return CGI_send(method, command);
}

int CGI_send(const char *method, const char *command) {
    char buffer[kValueSize];
    STR_copy(buffer, command ? command : "", sizeof buffer);
    if (PPO_accessMode() == VAM_HOST) return 0; // there is no controller
    if (QP_Settings.debug_level != 0) {
        // Commands may carry credentials in their query: logged redacted.
        char shown[1024];
        LOG_redactUrl(buffer, shown, sizeof shown);
        if (VAL_isSecretInput()) STR_copy(shown, "***", sizeof shown); // a typed password is written
        LOG_printStr(0, "CGI: \"%s\"\n", shown);
    }
    int result;
    if (STR_startsWith("http://", buffer) || STR_startsWith("https://", buffer)) {
        result = VL_links()->fetchUrl(method, buffer);
    } else {
        result = VL_links()->sendByMethod(VL_links()->targetAddress(), method ? method : "GET", buffer, sizeof buffer);
    }
    if (result == 0) {
        char shown[1024];
        LOG_redactUrl(command ? command : "", shown, sizeof shown);
        LOG_error(0, "Failed to send CGI!\n \"%s\"\n", shown);
    }
    return result;
}
