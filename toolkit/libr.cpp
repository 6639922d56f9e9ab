// Resource library files.
#include "toolkit/libr.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/pc.h"
#include "toolkit/kexit.h"
#include "toolkit/ksetmode.h"

// Serves named members out of a single library file, as a reader or as a memory buffer.
// kbx_set_library stores the file name and reads the directory into a linked list of decoded
// names; kbx_open_resource and lib2buf then reopen the file for each request, look the name up,
// narrow the reader to the member and test the password. All of this shares kbx_library: the seed
// from the header restarts the generator for each decoding, and a lookup leaves its offset and
// size there until the next successful one.
KbxLibrary kbx_library;

// The text mode is set before printing so that the message lands on the text screen, and the
// output is flushed before the exit.
void kbx_fatal_in_text_mode(const char* format, ...)
{
    kbx_set_video_mode(3);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
    kbx_exit(1);
}

// Changes only a to z, whatever the locale; other bytes pass through.
static char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Each call moves the shared state on, so decoding must take one value per byte, in order. From a
// state of 1 the first value is 16838, whose low byte, the part used for decoding, is 198.
int kbx_next_scramble_value()
{
    kbx_library.state = kbx_library.state * 1103515245u + 12345u;
    return int((kbx_library.state >> 16) & 0x7FFF);
}

// Names and password are each scrambled from the seed onward, so each can be decoded without the
// ones before it.
static void restart_generator() { kbx_library.state = uint32_t(kbx_library.seed); }

// Null is fine. The next pointer is fetched before the node is freed, and the caller must replace
// its own pointer to the list afterwards.
void kbx_free_library_directory(KbxLibraryEntry* head)
{
    while (head) {
        KbxLibraryEntry* next = head->next;
        std::free(head);
        head = next;
    }
}

void kbx_free_library_name()
{
    std::free(kbx_library.file_name);
    kbx_library.file_name = nullptr;
}

// The node comes zeroed, with an empty name and no successor. Callers need no null test, since a
// failed allocation ends the program.
static KbxLibraryEntry* new_entry()
{
    KbxLibraryEntry* e = static_cast<KbxLibraryEntry*>(std::calloc(1, sizeof(KbxLibraryEntry)));
    if (!e)
        kbx_fatal_in_text_mode("Out of memory (library directory).\n");
    return e;
}

// Appends at the end, creating the head node if there is none. The name is cut to 14 characters
// but not upper-cased, so pass it in upper case or a lookup will not match it.
void kbx_add_library_entry(const char* name, int32_t offset, int32_t size)
{
    if (!kbx_library.directory)
        kbx_library.directory = new_entry();
    KbxLibraryEntry* tail = kbx_library.directory;
    while (tail->next)
        tail = tail->next;
    KbxLibraryEntry* e = new_entry();
    std::strncpy(e->name, name, KBX_LIBRARY_NAME);
    // strncpy leaves no terminator when the name fills all 14 bytes.
    e->name[KBX_LIBRARY_NAME] = 0;
    e->offset = offset;
    e->size = size;
    tail->next = e;
}

// A short read leaves the previous seed and password in place.
int kbx_read_library_header(KbxReader* reader)
{
    uint8_t h[KBX_LIBRARY_HEADER];
    kbx_reader_seek(reader, 0);
    if (kbx_reader_read(reader, h, sizeof h) != sizeof h)
        return 0;
    kbx_library.seed = int32_t(kbx_get_u32le(h + 2));
    std::memcpy(kbx_library.header_password, h + 6, 15);
    kbx_library.header_password[15] = 0;
    return 1;
}

// Replaces the current list. Entries have no index, so each one is found by stepping over the data
// of the one before.
void kbx_read_library_directory(KbxReader* reader)
{
    kbx_free_library_directory(kbx_library.directory);
    kbx_library.directory = new_entry();
    KbxLibraryEntry* tail = kbx_library.directory;
    int64_t end = kbx_reader_size(reader);
    int64_t position = KBX_LIBRARY_HEADER;
    for (;;) {
        // Without this, only the first name would decode correctly.
        restart_generator();
        uint8_t h[KBX_LIBRARY_ENTRY_HEADER];
        if (!kbx_reader_seek(reader, position) || kbx_reader_read(reader, h, sizeof h) != sizeof h)
            break;
        // 64-bit, so the sum cannot wrap before it is checked; only an offset that fits 32 bits is
        // stored.
        int64_t data = position + KBX_LIBRARY_ENTRY_HEADER;
        int n = h[0];
        // The size is not scrambled and sits behind the length byte and the 14 name bytes.
        int32_t size = int32_t(kbx_get_u32le(h + 15));
        // A corrupt entry ends the directory: everything behind it is lost
        // anyway, and a bad size would walk backwards or off the file.
        if (n > KBX_LIBRARY_NAME || size < 0 || size > end - data || data > INT32_MAX)
            break;
        KbxLibraryEntry* e = new_entry();
        // The subtraction wraps as a byte: a stored 7 less 198 gives 65, the letter A.
        for (int k = 1; k <= n; k++)
            e->name[k - 1] = upper_ascii(char(h[k] - uint8_t(kbx_next_scramble_value())));
        e->name[n] = 0;
        e->offset = int32_t(data);
        e->size = size;
        tail->next = e;
        tail = e;
        // An entry at 21 with 100 data bytes has its data at 40, and the next entry starts at 140.
        position = data + size;
    }
}

int kbx_open_library()
{
    if (!kbx_library.file_name)
        return 0;
    FILE* f = pc_fopen(kbx_library.file_name, "rb");
    if (!f)
        kbx_fatal_in_text_mode("\nCannot find library file: %s\n", kbx_library.file_name);
    KbxReader* r = kbx_reader_from_file(f, 0, -1);
    if (!r)
        kbx_fatal_in_text_mode("Out of memory (library directory).\n");
    if (kbx_read_library_header(r))
        kbx_read_library_directory(r);
    else {
        // A header that is too short leaves a bare head node: lookups then find nothing, but the
        // library still counts as selected and the result is 1.
        kbx_free_library_directory(kbx_library.directory);
        kbx_library.directory = new_entry();
    }
    kbx_close_reader(r);
    return 1;
}

void kbx_set_library(const char* name)
{
    // Copy first: the name may be the stored one.
    char* copy = nullptr;
    if (name) {
        size_t n = std::strlen(name);
        copy = static_cast<char*>(std::malloc(n + 1));
        if (!copy)
            kbx_fatal_in_text_mode("Out of memory (library directory).\n");
        std::memcpy(copy, name, n + 1);
    }
    kbx_free_library_name();
    kbx_free_library_directory(kbx_library.directory);
    // Freeing does not clear the pointer, and reading the new directory would free the list again.
    kbx_library.directory = nullptr;
    kbx_library.found = 0;
    kbx_library.file_name = copy;
    if (copy)
        kbx_open_library();
}

int kbx_lookup_library_member(const char* name)
{
    // Compare an upper-cased copy: callers pass string literals.
    char key[KBX_LIBRARY_NAME + 2];
    // The key has room for 15 characters, one more than an entry name. A name of exactly 15 is
    // compared and matches nothing; a longer one leaves name[n] nonzero and is turned away below.
    size_t n = 0;
    for (; name[n] && n < sizeof key - 1; n++)
        key[n] = upper_ascii(name[n]);
    key[n] = 0;
    // Cleared before any return, so the flag tells the outcome of the latest lookup. After a miss,
    // offset and size still describe the earlier member.
    kbx_library.found = 0;
    if (name[n] || !kbx_library.directory)  // longer than any entry name
        return 0;
    // The search begins behind the empty head node, and the first of several equal names wins.
    for (KbxLibraryEntry* e = kbx_library.directory->next; e; e = e->next) {
        if (std::strcmp(e->name, key) == 0) {
            kbx_library.found = 1;
            kbx_library.offset = e->offset;
            kbx_library.size = e->size;
            return 1;
        }
    }
    return 0;
}

// The message names the member in upper case, as the directory holds it;
// the caller's string stays as it was.
[[noreturn]] static void member_not_found(const char* name)
{
    std::string upper(name);
    for (char& c : upper)
        c = upper_ascii(c);
    kbx_fatal_in_text_mode("File not found in library: %s", upper.c_str());
}

void kbx_find_library_member(const char* name)
{
    if (!kbx_lookup_library_member(name))
        member_not_found(name);
}

// Needs the seed and password of a header already read. Both are decoded afresh on each call.
int kbx_check_library_password(const char* user)
{
    restart_generator();
    uint8_t plain[16];
    bool all_spaces = true;
    for (int i = 0; i < 16; i++) {
        plain[i] = uint8_t(kbx_library.header_password[i] - uint8_t(kbx_next_scramble_value()));
        if (plain[i] != ' ')
            all_spaces = false;
    }
    if (all_spaces)
        return 1;
    bool ended = !user;  // bytes past the user's terminator count as 0
    // Spaces pad the stored password, so the comparison ends at the first one: ABC followed by
    // spaces compares three bytes.
    for (int i = 0; i < 15 && plain[i] != ' '; i++) {
        char u = ended ? 0 : user[i];
        if (u == 0)
            ended = true;
        // Only the user's side is upper-cased, so the stored password has to be in upper case to
        // match.
        if (plain[i] != uint8_t(upper_ascii(u)))
            return 0;
    }
    return 1;
}

// Reads exactly 16 bytes and does not stop at a terminator, so a zero byte counts as set.
int kbx_is_password_set(const char* password)
{
    for (int i = 0; i < 16; i++)
        if (password[i] != ' ')
            return 1;
    return 0;
}

// Clearing all 16 bytes first keeps the last one zero, so the copy stays terminated. Null just
// clears the password.
void kbx_set_library_password(const char* text)
{
    std::memset(kbx_library.user_password, 0, sizeof kbx_library.user_password);
    if (text)
        std::strncpy(kbx_library.user_password, text, sizeof kbx_library.user_password - 1);
}

// Reads the member of that name from the open library file: header read,
// member found (fatal or null by the flag), password tested. The reader
// takes the file; null when the header cannot be read.
static KbxReader* open_member(FILE* f, const char* name, bool missing_is_fatal)
{
    KbxReader* r = kbx_reader_from_file(f, 0, -1);
    if (!r)
        return nullptr;
    if (!kbx_read_library_header(r)) {
        kbx_close_reader(r);
        return nullptr;
    }
    // Uses the directory read when the library was selected, while the seed and password come from
    // the header read just now.
    if (!kbx_lookup_library_member(name)) {
        // Closed before the fatal call, which does not return.
        kbx_close_reader(r);
        if (missing_is_fatal)
            member_not_found(name);
        return nullptr;
    }
    kbx_reader_set_window(r, kbx_library.offset, kbx_library.size);
    // Tested after the lookup, so a missing member is reported ahead of a wrong password.
    if (!kbx_check_library_password(kbx_library.user_password)) {
        kbx_close_reader(r);
        kbx_fatal_in_text_mode("Incorrect password");
    }
    return r;
}

// With no library selected, the name is simply that of a file to open.
KbxReader* kbx_open_resource(const char* name, bool missing_is_fatal)
{
    if (!name)
        return nullptr;
    if (!kbx_library.file_name) {
        FILE* f = pc_fopen(name, "rb");
        return f ? kbx_reader_from_file(f, 0, -1) : nullptr;
    }
    FILE* f = pc_fopen(kbx_library.file_name, "rb");
    return f ? open_member(f, name, missing_is_fatal) : nullptr;
}

// Unlike kbx_fatal_in_text_mode, this leaves the video mode as it is.
[[noreturn]] static void lib2buf_read_failed()
{
    std::printf("Read Failed (lib2buf).\n");
    std::fflush(stdout);
    kbx_exit(1);
}

// The caller receives a malloc buffer and frees it. *size is written only on success.
void* lib2buf(const char* name, int32_t* size)
{
    if (!kbx_library.file_name || !name)
        return nullptr;
    FILE* f = pc_fopen(kbx_library.file_name, "rb");
    if (!f)
        kbx_fatal_in_text_mode("\nCannot find library file: %s\n", kbx_library.file_name);
    KbxReader* r = open_member(f, name, true);
    // A missing member has already ended the program, so null here means the reader or the header
    // failed.
    if (!r)
        lib2buf_read_failed();
    int32_t n = kbx_library.size;
    // One byte more, so an empty member still gives a buffer.
    void* buffer = std::malloc(size_t(n) + 1);
    if (!buffer) {
        kbx_close_reader(r);
        return nullptr;
    }
    // A short read is as fatal as none: the tail would be garbage.
    if (kbx_reader_read(r, buffer, size_t(n)) != size_t(n)) {
        std::free(buffer);
        kbx_close_reader(r);
        lib2buf_read_failed();
    }
    kbx_close_reader(r);
    if (size)
        *size = n;
    return buffer;
}
