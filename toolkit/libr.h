// Resource library files: many named members in one file, names scrambled,
// an optional password. While a library is selected every loader reads the
// member of the name it was given instead of a file of that name.
//
// Layout (little-endian): 2 bytes not interpreted, the generator seed (i32),
// 15 scrambled password bytes; then entries of a name length (u8), 14
// scrambled name bytes, the member size (i32) and the member's data.
//
// The password is the file format's own obfuscation, stored reversibly next
// to its seed: it keeps casual readers out, it is no access control.
#pragma once

#include <cstdint>

#include "toolkit/kreader.h"

constexpr int KBX_LIBRARY_HEADER = 21;
constexpr int KBX_LIBRARY_ENTRY_HEADER = 19;
constexpr int KBX_LIBRARY_NAME = 14;  // name bytes of an entry

struct KbxLibraryEntry {
    char name[KBX_LIBRARY_NAME + 1];  // upper case
    int32_t offset;                   // data offset from the start of the file
    int32_t size;
    KbxLibraryEntry* next;
};

struct KbxLibrary {
    char* file_name;             // null: no library selected
    KbxLibraryEntry* directory;  // empty head node, then the entries
    uint8_t header_password[16]; // scrambled, the 16th byte 0
    char user_password[16];
    int32_t seed;
    uint32_t state;
    int found;
    int32_t offset;              // of the last member found
    int32_t size;
};

extern KbxLibrary kbx_library;

// Selects a library (its directory is read now), or with null none.
// Fatal when the file is missing.
void kbx_set_library(const char* name);
// Reads the selected library's header and directory: 1, or 0 when none is
// selected. Fatal when the file is missing.
int kbx_open_library();
// Reads the 21 header bytes (seed and scrambled password); 0 when short.
int kbx_read_library_header(KbxReader* reader);
// Builds the directory from the entries behind the header. It ends where an
// entry header cannot be read whole, or at the first corrupt entry (a name
// longer than 14 bytes, a negative size or one past the end of the file).
void kbx_read_library_directory(KbxReader* reader);
void kbx_add_library_entry(const char* name, int32_t offset, int32_t size);
// Looks a member up by name, compared upper-cased (the caller's string is
// not changed): 1 and the found flag, offset and size set, or 0.
int kbx_lookup_library_member(const char* name);
// The same, fatal when the member is absent.
void kbx_find_library_member(const char* name);
// 1 when the user password passes the header's password test, else 0.
int kbx_check_library_password(const char* user);
// 1 when any of the 16 bytes is not a space.
int kbx_is_password_set(const char* password);
// Keeps at most 15 characters of the text as the user password.
void kbx_set_library_password(const char* text);
// Steps the generator: state = state x 1103515245 + 12345 (mod 2^32),
// value = bits 16..30 of the state (0..32767).
int kbx_next_scramble_value();
// The whole member read into a new buffer (its size in *size when asked
// for), or null when no library is selected or memory is short. A member
// that cannot be read whole is fatal.
void* lib2buf(const char* name, int32_t* size = nullptr);
void kbx_free_library_directory(KbxLibraryEntry* head);
void kbx_free_library_name();

// The library-aware open every loader uses: a reader over the member of
// that name when a library is selected, else over the named file. Null when
// the file (or the library file) cannot be opened, or when the member is
// absent and missing_is_fatal is false; a missing member with
// missing_is_fatal set and a wrong password are fatal.
KbxReader* kbx_open_resource(const char* name, bool missing_is_fatal = true);

// Text mode 3, the message printed to standard output, exit code 1.
[[noreturn]] void kbx_fatal_in_text_mode(const char* format, ...);
