// Cards described in JSON:
//   "atr": hex; "supplies": classes the card works at ("BC");
//   "fileCharacteristics", "uiccCharacteristics": numbers;
//   "pin1", "puk1", "pin2", "puk2": {"code": digits, "attempts": n, "enabled": bool};
//   "algorithm": "milenage" (the default) or "comp128v1"; "ki", "opc" (or "op", Milenage only),
//   "sqn": hex; "proactive": [hex, ...];
//   "files": {"3F00": {...}}: a directory is an object of files named by their identifiers (an
//   application has "aid"); a file has "data" (hex) or "records" ([hex, ...]) with "recordLength",
//   and optional "size", "cyclic", "sfi", "read", "update" ("always", "pin1", "pin2", "adm",
//   "never"), "invalidated".
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "milenage.h"
#include "sim/models/sim_card.h"

namespace sim {
namespace {

// A missing item fails like one of the wrong type, since cJSON_IsString is false for null; callers
// that allow absence test the item first. On failure out may keep the bytes decoded before the bad
// character.
bool Hex(const cJSON* item, Bytes& out)
{
    return cJSON_IsString(item) && HexBytes(item->valuestring, out);
}

// Decodes into a temporary, so out changes only when the text gives exactly N bytes; a short or
// long key leaves the caller's array as it was.
template <std::size_t N>
bool HexArray(const cJSON* item, std::array<std::uint8_t, N>& out)
{
    Bytes b;
    if (!Hex(item, b) || b.size() != N) { return false; }
    std::copy(b.begin(), b.end(), out.begin());
    return true;
}

// Tells file identifiers from property names among a directory's keys; fid stays unset when it
// returns false. "2FE2" has all four characters consumed and gives 0x2FE2, while "data" stops at
// the t with two consumed and is refused.
bool FileId(const char* name, std::uint16_t& fid)
{
    unsigned v = 0;
    int used = 0;
    // The count of four is tested before name[4], so a shorter name is not read past its end.
    if (std::sscanf(name, "%4x%n", &v, &used) != 1 || used != 4 || name[4] != '\0') { return false; }
    fid = static_cast<std::uint16_t>(v);
    return true;
}

// Absence is no error: access then keeps the value the caller's SimFile started with. An unknown
// word returns false and leaves access unchanged too.
bool Access(const cJSON* item, SimAccess& access)
{
    if (item == nullptr) { return true; }
    if (!cJSON_IsString(item)) { return false; }
    const std::string s = item->valuestring;
    if (s == "always") { access = SimAccess::Always; }
    else if (s == "pin1") { access = SimAccess::Chv1; }
    else if (s == "pin2") { access = SimAccess::Chv2; }
    else if (s == "adm") { access = SimAccess::Adm; }
    else if (s == "never") { access = SimAccess::Never; }
    else { return false; }
    return true;
}

// An absent item succeeds and leaves the secret at its defaults. After an error s may already be
// partly filled.
bool Secret(const cJSON* item, SimSecret& s, std::string& error, const char* name)
{
    if (item == nullptr) { return true; }
    const cJSON* code = cJSON_GetObjectItemCaseSensitive(item, "code");
    if (!cJSON_IsString(code) || std::string(code->valuestring).size() > 8) {
        error = std::string(name) + ": a code of up to 8 digits is needed";
        return false;
    }
    // The code is held as eight bytes, its characters first and 0xFF after them: "1234" becomes 31
    // 32 33 34 FF FF FF FF. The length test above keeps the copy inside these eight bytes.
    s.code.assign(8, 0xFF);
    const std::string digits = code->valuestring;
    std::copy(digits.begin(), digits.end(), s.code.begin());
    const cJSON* attempts = cJSON_GetObjectItemCaseSensitive(item, "attempts");
    if (cJSON_IsNumber(attempts)) {
        if (attempts->valueint < 0 || attempts->valueint > 15) {
            error = std::string(name) + ": attempts lie in 0-15";
            return false;
        }
        // One number sets both the tries left and the limit, so the secret starts with all its
        // tries unless maxAttempts below raises the limit.
        s.maxAttempts = s.attempts = static_cast<std::uint8_t>(attempts->valueint);
    }
    const cJSON* max = cJSON_GetObjectItemCaseSensitive(item, "maxAttempts");
    // Tested after attempts, because the limit may not lie below the tries left: attempts 1 with
    // maxAttempts 3 describes a secret with two tries used up. A value out of range is passed over
    // without an error.
    if (cJSON_IsNumber(max) && max->valueint >= s.attempts && max->valueint <= 15) {
        s.maxAttempts = static_cast<std::uint8_t>(max->valueint);
    }
    const cJSON* enabled = cJSON_GetObjectItemCaseSensitive(item, "enabled");
    // A value other than JSON true, even the number 1, switches the secret off; leaving the key
    // out keeps the default.
    if (enabled != nullptr) { s.enabled = cJSON_IsTrue(enabled); }
    return true;
}

// Adds one file to card.files and, for a directory, recurses into the files below it. A directory
// is appended before its children, so a parent index points to an earlier entry; the root has
// parent -1. The item must be a member of an object, as its key names it in the errors. An error
// ends the walk with the entries added so far still in the card.
bool File(const cJSON* item, std::uint16_t fid, int parent, SimCardDescription& card, std::string& error)
{
    if (!cJSON_IsObject(item)) {
        error = "file " + std::string(item->string) + " is not an object";
        return false;
    }
    SimFile f;
    f.fid = fid;
    f.parent = parent;
    const cJSON* data = cJSON_GetObjectItemCaseSensitive(item, "data");
    const cJSON* records = cJSON_GetObjectItemCaseSensitive(item, "records");
    // The keys present decide: data or records makes a file with contents, neither makes a
    // directory. If both are given, data is used and records is ignored.
    const bool ef = data != nullptr || records != nullptr;
    const std::string where = "file " + std::string(item->string) + ": ";
    if (!Access(cJSON_GetObjectItemCaseSensitive(item, "read"), f.read) ||
        !Access(cJSON_GetObjectItemCaseSensitive(item, "update"), f.update)) {
        error = where + "unknown access condition";
        return false;
    }
    if (ef) {
        if (parent < 0) {
            error = where + "the root must be a directory";
            return false;
        }
        if (data != nullptr) {
            if (!Hex(data, f.data)) { error = where + "data is not hex"; return false; }
        } else {
            const cJSON* length = cJSON_GetObjectItemCaseSensitive(item, "recordLength");
            // The range is tested before the value is narrowed to a byte, and the lower bound
            // keeps the record count below from dividing by zero.
            if (!cJSON_IsNumber(length) || length->valueint < 1 || length->valueint > 255 || !cJSON_IsArray(records)) {
                error = where + "records need a recordLength of 1-255";
                return false;
            }
            f.recordLength = static_cast<std::uint8_t>(length->valueint);
            f.kind = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(item, "cyclic")) ? SimFile::Kind::Cyclic : SimFile::Kind::Linear;
            const cJSON* r;
            cJSON_ArrayForEach(r, records) {
                Bytes rec;
                if (!Hex(r, rec) || rec.size() > f.recordLength) { error = where + "a record is not hex or too long"; return false; }
                // Short records are filled up so that each starts at a multiple of recordLength:
                // with length 4, "0102" is stored as 01 02 FF FF and the second record begins at
                // byte 4.
                rec.resize(f.recordLength, 0xFF);
                f.data.insert(f.data.end(), rec.begin(), rec.end());
            }
            if (f.data.size() / f.recordLength > 254) { error = where + "too many records"; return false; }
        }
        const cJSON* size = cJSON_GetObjectItemCaseSensitive(item, "size");
        if (cJSON_IsNumber(size)) {
            // The size may extend the contents but not cut them: four bytes of data with size 10
            // gain six bytes of 0xFF, while size 3 is an error.
            if (size->valueint < static_cast<int>(f.data.size()) || size->valueint > 0x7FFF) { error = where + "bad size"; return false; }
            f.data.resize(static_cast<std::size_t>(size->valueint), 0xFF);
        }
        const cJSON* sfi = cJSON_GetObjectItemCaseSensitive(item, "sfi");
        if (cJSON_IsNumber(sfi)) { f.sfi = static_cast<std::uint8_t>(sfi->valueint & 0x1F); }
        f.invalidated = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(item, "invalidated"));
        card.files.push_back(std::move(f));
        return true;
    }
    const cJSON* aid = cJSON_GetObjectItemCaseSensitive(item, "aid");
    // The parent is tested first, so the root becomes Mf even when it carries an aid; below it an
    // aid chooses Adf over Df.
    f.kind = parent < 0 ? SimFile::Kind::Mf : aid != nullptr ? SimFile::Kind::Adf : SimFile::Kind::Df;
    if (aid != nullptr && (!Hex(aid, f.aid) || f.aid.empty() || f.aid.size() > 16)) {
        error = where + "aid must be 1-16 bytes of hex";
        return false;
    }
    // Taken before the append, this is the index the directory is about to get. Children store an
    // index because an address could go stale as card.files grows.
    const int self = static_cast<int>(card.files.size());
    card.files.push_back(std::move(f));
    const cJSON* child;
    cJSON_ArrayForEach(child, item) {
        std::uint16_t childFid;
        if (!FileId(child->string, childFid)) { continue; }   // the directory's own properties
        if (!File(child, childFid, self, card, error)) { return false; }
    }
    return true;
}

// Fills the card section by section and stops at the first error, so after false it holds only
// part of the description. Keys that are not looked up here are ignored without an error.
bool Parse(const cJSON* root, SimCardDescription& card, std::string& error)
{
    if (!cJSON_IsObject(root)) { error = "not a JSON object"; return false; }
    // The lower bound matters to SimIfModel, which reads the first ATR byte to learn the card's
    // convention.
    if (!Hex(cJSON_GetObjectItemCaseSensitive(root, "atr"), card.atr) || card.atr.size() < 2 || card.atr.size() > 33) {
        error = "atr: 2-33 bytes of hex are needed";
        return false;
    }
    const cJSON* supplies = cJSON_GetObjectItemCaseSensitive(root, "supplies");
    if (supplies != nullptr) {
        if (!cJSON_IsString(supplies)) { error = "supplies: a string of A, B, C"; return false; }
        // The default is dropped first, so the string names the complete set. Class A is bit 0:
        // "BC" gives 2 | 4 = 6.
        card.supplies = 0;
        for (const char* p = supplies->valuestring; *p != '\0'; ++p) {
            if (*p < 'A' || *p > 'C') { error = "supplies: a string of A, B, C"; return false; }
            card.supplies |= 1u << (*p - 'A');
        }
    }
    for (auto [name, field] : {std::pair{"fileCharacteristics", &card.fileCharacteristics},
                               std::pair{"uiccCharacteristics", &card.uiccCharacteristics}}) {
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(root, name);
        if (cJSON_IsNumber(v)) { *field = static_cast<std::uint8_t>(v->valueint); }
    }
    if (!Secret(cJSON_GetObjectItemCaseSensitive(root, "pin1"), card.chv1, error, "pin1") ||
        !Secret(cJSON_GetObjectItemCaseSensitive(root, "puk1"), card.puk1, error, "puk1") ||
        !Secret(cJSON_GetObjectItemCaseSensitive(root, "pin2"), card.chv2, error, "pin2") ||
        !Secret(cJSON_GetObjectItemCaseSensitive(root, "puk2"), card.puk2, error, "puk2")) {
        return false;
    }
    const cJSON* ki = cJSON_GetObjectItemCaseSensitive(root, "ki");
    const cJSON* opc = cJSON_GetObjectItemCaseSensitive(root, "opc");
    const cJSON* op = cJSON_GetObjectItemCaseSensitive(root, "op");
    const cJSON* algorithm = cJSON_GetObjectItemCaseSensitive(root, "algorithm");
    // Settled before the keys are checked, as it decides which of them are allowed. A value that
    // is not a string yields a null name and is refused like an unknown one.
    if (algorithm != nullptr) {
        const char* name = cJSON_GetStringValue(algorithm);
        if (name != nullptr && std::strcmp(name, "comp128v1") == 0) {
            card.algorithm = SimCardDescription::Algorithm::Comp128v1;
        } else if (name == nullptr || std::strcmp(name, "milenage") != 0) {
            error = "algorithm: \"milenage\" or \"comp128v1\"";
            return false;
        }
    }
    if (card.algorithm == SimCardDescription::Algorithm::Comp128v1) {
        // HexArray fails on a missing ki as well, so this algorithm cannot be chosen without a
        // key.
        if (!HexArray(ki, card.ki) || opc != nullptr || op != nullptr) {
            error = "comp128v1: ki of 16 bytes of hex, no opc or op";
            return false;
        }
    } else if (ki != nullptr || opc != nullptr || op != nullptr) {
        // With none of the three given, the card keeps its default keys; any one of them demands
        // ki together with opc or op. If both opc and op are there, opc is used and op is not even
        // decoded.
        milenage::Block opBlock{};
        if (!HexArray(ki, card.ki) || !(opc != nullptr ? HexArray(opc, card.opc) : HexArray(op, opBlock))) {
            error = "ki and opc (or op): 16 bytes of hex each";
            return false;
        }
        // Has to follow the decoding of ki, which enters the derivation.
        if (opc == nullptr) { card.opc = milenage::OpcFromOp(card.ki, opBlock); }
    }
    const cJSON* sqn = cJSON_GetObjectItemCaseSensitive(root, "sqn");
    if (sqn != nullptr && !HexArray(sqn, card.sqn)) { error = "sqn: 6 bytes of hex"; return false; }
    const cJSON* proactive = cJSON_GetObjectItemCaseSensitive(root, "proactive");
    const cJSON* command;
    // The loop runs zero times over a missing array, so the key is optional; commands are queued
    // in the order of the JSON.
    cJSON_ArrayForEach(command, proactive) {
        Bytes b;
        if (!Hex(command, b) || b.empty() || b.size() > 255) { error = "proactive: commands of 1-255 bytes of hex"; return false; }
        card.proactive.push_back(std::move(b));
    }
    const cJSON* files = cJSON_GetObjectItemCaseSensitive(root, "files");
    const cJSON* mf = cJSON_GetObjectItemCaseSensitive(files, "3F00");
    // A lookup in a missing "files" gives null, so this catches a description without files as
    // well as a second entry beside 3F00.
    if (mf == nullptr || cJSON_GetArraySize(files) != 1) { error = "files: one root, 3F00"; return false; }
    return File(mf, 0x3F00, -1, card, error);
}

}  // namespace

// Spaces and colons are skipped wherever they stand, so "3B 9F", "3B:9f" and "3B9F" give the same
// two bytes. The text must not be null. False means a foreign character or an odd number of
// digits; out then holds the bytes completed so far.
bool HexBytes(const char* text, Bytes& out)
{
    out.clear();
    // The high digit waiting for its partner; -1 means none, since 0 is itself a digit.
    int nibble = -1;
    for (const char* p = text; *p != '\0'; ++p) {
        int v;
        if (*p >= '0' && *p <= '9') { v = *p - '0'; }
        else if (*p >= 'a' && *p <= 'f') { v = *p - 'a' + 10; }
        else if (*p >= 'A' && *p <= 'F') { v = *p - 'A' + 10; }
        else if (*p == ' ' || *p == ':') { continue; }
        else { return false; }
        if (nibble < 0) { nibble = v; }
        else {
            out.push_back(static_cast<std::uint8_t>(nibble << 4 | v));
            nibble = -1;
        }
    }
    return nibble < 0;
}

// Malformed text gives an empty result, just as empty text does; use the other overload where the
// two must be told apart.
Bytes HexBytes(const char* text)
{
    Bytes b;
    return HexBytes(text, b) ? b : Bytes{};
}

// Starts from the defaults, so nothing of the card's earlier contents survives, even on failure.
// The error is written only when the result is false.
bool ParseSimCardDescription(const std::string& json, SimCardDescription& card, std::string& error)
{
    card = SimCardDescription{};
    cJSON* root = cJSON_ParseWithLength(json.data(), json.size());
    if (root == nullptr) {
        error = "not valid JSON";
        return false;
    }
    // The tree is freed on success and failure alike, so Parse has to copy whatever it keeps: its
    // item pointers end here.
    const bool ok = Parse(root, card, error);
    cJSON_Delete(root);
    return ok;
}

// A file that cannot be opened leaves the card untouched, whereas a parsing error leaves it reset
// or partly filled. Errors of both kinds begin with the path.
bool LoadSimCardDescription(const std::string& path, SimCardDescription& card, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!ParseSimCardDescription(text.str(), card, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace sim
