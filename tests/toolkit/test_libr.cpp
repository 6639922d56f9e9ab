// Resource libraries: directory, lookup, password, members read bounded,
// and the fatal paths.
#include "files_fixture.h"
#include "files_libwriter.h"

namespace {

// Copies the characters without the closing zero, so a member's size is the text's length.
std::vector<uint8_t> bytes_of(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

// Reads a member, or a plain file when no library is selected, in one piece sized by the reader. A
// failed open comes back as the text "<null>", so a comparison fails with a readable message
// instead of a crash.
std::string read_member(const char* name)
{
    KbxReader* r = kbx_open_resource(name);
    if (!r)
        return "<null>";
    std::string s(size_t(kbx_reader_size(r)), '\0');
    kbx_reader_read(r, s.data(), s.size());
    kbx_close_reader(r);
    return s;
}

class Library : public FilesTest {};

TEST_F(Library, MembersAreFoundInAnyCase)
{
    write_bytes("res.lib", test_make_library(1234, "", {{"alpha.pcx", bytes_of("AAA")}, {"Beta.Dat", bytes_of("BB")}}));
    kbx_set_library("res.lib");
    EXPECT_EQ(read_member("alpha.pcx"), "AAA");
    EXPECT_EQ(read_member("ALPHA.PCX"), "AAA");
    EXPECT_EQ(read_member("AlPhA.pCx"), "AAA");
    EXPECT_EQ(read_member("beta.dat"), "BB");
    // The caller's text is left as it was (a literal could not be written).
    char name[] = "beta.dat";
    // The search leaves its result in the shared kbx_library record: found becomes 1 and size the
    // member's length, here the two bytes of "BB".
    kbx_find_library_member(name);
    EXPECT_STREQ(name, "beta.dat");
    EXPECT_EQ(kbx_library.found, 1);
    EXPECT_EQ(kbx_library.size, 2);
    // With false as the second argument a missing name gives null. The loaders in MissingMember
    // end the program for the same condition.
    EXPECT_EQ(kbx_open_resource("gamma.dat", false), nullptr);
}

TEST_F(Library, DirectoryHoldsUpperCaseNamesOfUpTo14Characters)
{
    // The two long names have 13 and 14 characters, the second being the longest a directory entry
    // takes.
    write_bytes("res.lib", test_make_library(-77, "", {{"a", bytes_of("1")},
                                                       {"thirteen.char", bytes_of("13")},
                                                       {"fourteen.chars", bytes_of("14")}}));
    kbx_set_library("res.lib");
    std::vector<std::string> names;
    // The first node is a list head without a member, so the walk starts at its next pointer.
    // Entries follow in the order they have in the file.
    for (KbxLibraryEntry* e = kbx_library.directory->next; e; e = e->next)
        names.push_back(e->name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "THIRTEEN.CHAR", "FOURTEEN.CHARS"}));
    EXPECT_EQ(read_member("Fourteen.Chars"), "14");
    // This name has 15 characters and agrees with a stored one in the first 14. A lookup that cut
    // the name to the directory's length would find the wrong member.
    EXPECT_EQ(kbx_open_resource("fourteen.charsX", false), nullptr);
}

// Each damaged entry ends the directory; the members before it stay.
TEST_F(Library, DamagedEntryEndsTheDirectory)
{
    // The damaged member goes last in the file, so a size larger than its two data bytes reaches
    // past the end. In the last case the cut of 12 takes those two bytes and the 10 before them,
    // which belong to the header.
    struct Case {
        const char* what;
        TestLibraryMember bad;
        size_t cut;  // bytes cut from the end of the file
    };
    const Case cases[] = {
        {"name longer than 14", {"bad", bytes_of("xx"), 15}, 0},
        {"negative size", {"bad", bytes_of("xx"), -1, -2}, 0},
        {"size past the end", {"bad", bytes_of("xx"), -1, 3}, 0},
        {"header cut", {"bad", bytes_of("xx")}, 2 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> lib = test_make_library(99, "", {{"one", bytes_of("first")}, {"two", bytes_of("second")}, c.bad});
        lib.resize(lib.size() - c.cut);
        write_bytes("res.lib", lib);
        // Selecting the library again under the same name must rebuild the directory from the new
        // file, or the count below would still include entries from the previous round.
        kbx_set_library("res.lib");
        int count = 0;
        for (KbxLibraryEntry* e = kbx_library.directory->next; e; e = e->next)
            count++;
        EXPECT_EQ(count, 2);
        // Reading the second member shows that its position and size are still right, not just
        // that its name stayed in the list.
        EXPECT_EQ(read_member("two"), "second");
    }
}

TEST_F(Library, PasswordTest)
{
    // The stored text sets how much is compared: "magicword" passes against "MAGIC" on its first
    // five letters, while "magi" is one short and fails.
    struct Case {
        const char* stored;
        const char* user;
        int pass;
    };
    const Case cases[] = {
        {"", "", 1},                 // 15 spaces: anything passes
        {"", "whatever", 1},
        {"MAGIC", "magic", 1},       // the user's text is upper-cased
        {"MAGIC", "MAGIC", 1},
        {"MAGIC", "magicword", 1},   // only the stored five are compared
        {"MAGIC", "magi", 0},
        {"MAGIC", "", 0},
        {"MAGIC", "mogic", 0},
        {" MAGIC", "", 1},           // a stored leading space passes all
        {"FIFTEENCHARSXYZ", "fifteencharsxyz", 1},
        {"FIFTEENCHARSXYZ", "fifteencharsxy", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " / " + c.user);
        write_bytes("res.lib", test_make_library(4242, c.stored, {{"m", bytes_of("data")}}));
        kbx_set_library("res.lib");
        // The check takes the user's text as an argument and compares it with the selected
        // library's password, so the library has to be selected first. The setter after it stores
        // the text for later opens.
        EXPECT_EQ(kbx_check_library_password(c.user), c.pass);
        kbx_set_library_password(c.user);
        // Opening a member with a wrong password ends the process, as WrongPassword shows, so the
        // failing cases stop at the check.
        if (c.pass) {
            EXPECT_EQ(read_member("m"), "data");
        }
    }
}

TEST_F(Library, UserPasswordIsBoundedAndPasswordSetMeansNotAllSpaces)
{
    kbx_set_library_password("a very long password indeed");
    // The text is cut to 15 characters and the sixteenth byte holds the terminator.
    EXPECT_EQ(std::strlen(kbx_library.user_password), 15u);
    EXPECT_EQ(kbx_library.user_password[15], 0);
    // Sixteen spaces with no terminator. The last byte counts in the test: once it is zero instead
    // of a space, the password is reported as set.
    char spaces[16];
    std::memset(spaces, ' ', 16);
    EXPECT_EQ(kbx_is_password_set(spaces), 0);
    spaces[15] = 0;
    EXPECT_EQ(kbx_is_password_set(spaces), 1);
}

TEST_F(Library, SelectingNullUsesPlainFilesAgain)
{
    write_bytes("res.lib", test_make_library(5, "", {{"x.dat", bytes_of("from library")}}));
    // A plain file and a member share one name with different contents, so the text read tells
    // which source was used.
    write_bytes("x.dat", bytes_of("plain"));
    kbx_set_library("res.lib");
    EXPECT_EQ(read_member("x.dat"), "from library");
    kbx_set_library(nullptr);
    EXPECT_EQ(kbx_library.file_name, nullptr);
    EXPECT_EQ(read_member("x.dat"), "plain");
}

TEST_F(Library, Lib2bufReadsAWholeMember)
{
    EXPECT_EQ(lib2buf("x"), nullptr);  // no library selected
    write_bytes("res.lib", test_make_library(8, "", {{"x", bytes_of("hello")}, {"empty", {}}}));
    kbx_set_library("res.lib");
    // Starts at a value no member size can have, so the check below proves that the call wrote it.
    int32_t size = -1;
    char* data = static_cast<char*>(lib2buf("X", &size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::string(data, 5), "hello");
    // The buffer belongs to the caller and is released with free.
    std::free(data);
    // An empty member still gives a pointer to free, which keeps it apart from the null returned
    // when no library is selected.
    void* empty = lib2buf("empty", &size);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(size, 0);
    std::free(empty);
}

// A picture member whose palette was cut off: read bounded, it fails
// instead of taking its neighbour's bytes as its palette.
TEST_F(Library, TruncatedMemberDoesNotReadItsNeighbour)
{
    KbxBlock* b = test_block(7, 5, 3);
    KbxPalette pal = test_palette(4);
    ASSERT_EQ(kbx_save_pcx("p.pcx", b, &pal), 0);
    std::vector<uint8_t> pcx = read_bytes("p.pcx");
    // The palette is the last part of a 256-colour PCX file, at three bytes an entry. Dropping 300
    // bytes takes 100 entries and leaves the picture data whole.
    std::vector<uint8_t> cut(pcx.begin(), pcx.end() - 300);
    write_bytes("res.lib", test_make_library(11, "", {{"cut.pcx", cut}, {"next.pcx", pcx}}));
    kbx_set_library("res.lib");
    KbxPalette got;
    EXPECT_EQ(kbx_load_pcx("cut.pcx", &got), nullptr);
    // The neighbour must still load after the failed attempt, with its own pixels.
    KbxBlock* whole = kbx_load_pcx("next.pcx", &got);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(pixels_of(whole), pixels_of(b));
    kbx_free_block(whole);
    kbx_free_block(b);
}

// Readers over two members of one library, interleaved, keep their places.
TEST_F(Library, NestedMemberReadersDoNotDisturbEachOther)
{
    // At any index the two patterns add up to 255, an odd number, so they never hold the same
    // value there and a mix-up shows at once.
    std::vector<uint8_t> a(10000), b(10000);
    for (size_t i = 0; i < a.size(); i++) {
        a[i] = uint8_t(i);
        b[i] = uint8_t(255 - i % 256);
    }
    write_bytes("res.lib", test_make_library(3, "", {{"a", a}, {"b", b}}));
    kbx_set_library("res.lib");
    KbxReader* ra = kbx_open_resource("a");
    ASSERT_NE(ra, nullptr);
    // One byte more than a member holds, so that the reads below can ask for too much. The spare
    // byte is dropped before the vectors are compared.
    std::vector<uint8_t> got_a(10001), got_b(10001);
    ASSERT_EQ(kbx_reader_read(ra, got_a.data(), 5000), 5000u);
    KbxReader* rb = kbx_open_resource("B");
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(kbx_reader_size(rb), 10000);
    ASSERT_EQ(kbx_reader_read(rb, got_b.data(), 10001), 10000u);
    got_b.pop_back();
    EXPECT_EQ(got_b, b);
    kbx_close_reader(rb);
    ASSERT_EQ(kbx_reader_read(ra, got_a.data() + 5000, 5001), 5000u);  // not into member b
    got_a.pop_back();
    EXPECT_EQ(got_a, a);
    kbx_close_reader(ra);
}

// Every loader gives the same result from a member as from the plain file.
TEST_F(Library, EveryLoaderReadsMembersLikeFiles)
{
    KbxBlock* b = test_block(13, 6, 21, 6);
    KbxPalette pal = test_palette(21);
    ASSERT_EQ(kbx_save_pcx("pic.pcx", b, &pal), 0);
    ASSERT_EQ(kbx_save_blk("pic.blk", b), 0);
    ASSERT_EQ(kbx_save_pak("pic.pak", b), 0);
    ASSERT_EQ(kbx_save_iff("pic.lbm", b, &pal), 0);
    ASSERT_EQ(kbx_save_bmp("pic.bmp", b, &pal), 0);
    // The empty slot in the middle has to survive saving and loading as a null pointer. The range
    // 0 to 2 given to the save and load calls includes both ends.
    KbxSpriteSet set[3] = {b, nullptr, b};
    ASSERT_EQ(kbx_save_sprites(&pal, "pic.spr", set, 0, 2), 0);
    int16_t tiles[4] = {1, 2, 3, 4};
    KbxMapObject objects[1] = {{1, 2, 3, 4}};
    // The save call gets no dimensions of its own and takes them from this map slot: 2 x 2 for the
    // four tiles.
    kbx_tile_maps[0].map_width = 2;
    kbx_tile_maps[0].map_height = 2;
    ASSERT_EQ(kbx_save_map(0, "pic.kmp", tiles, nullptr, objects, 1), 0);

    const char* names[] = {"pic.pcx", "pic.blk", "pic.pak", "pic.lbm", "pic.bmp", "pic.spr", "pic.kmp"};
    // Members before and after the pictures keep them away from both ends of the library, so a
    // loader that seeks from the start or end of the file instead of the member's window goes
    // wrong.
    std::vector<TestLibraryMember> members = {{"first", bytes_of("padding before")}};
    for (const char* n : names)
        members.push_back({n, read_bytes(n)});
    members.push_back({"last", bytes_of("and after")});
    write_bytes("all.lib", test_make_library(31337, "", members));

    // Loads everything once; the digest is the pixels, palettes and maps.
    auto load_all = [&]() {
        std::vector<std::vector<uint8_t>> out;
        KbxPalette p = {};
        // The loader runs while the argument is evaluated, so p already holds the new palette when
        // it is copied here. Loaders without a palette argument repeat the previous one, which is
        // the same in both passes.
        auto add = [&](KbxBlock* got) {
            out.push_back(pixels_of(got));
            out.push_back(std::vector<uint8_t>(p.rgb, p.rgb + 768));
            kbx_free_block(got);
        };
        add(kbx_load_pcx("PIC.PCX", &p));
        add(kbx_load_blk("pic.blk"));
        add(kbx_load_pak("pic.pak"));
        add(kbx_load_iff("pic.lbm", &p));
        add(kbx_load_bmp("pic.bmp", &p));
        KbxSpriteSet got[3];
        EXPECT_EQ(kbx_load_sprites(&p, "pic.spr", got, 0, 2), 0);
        add(got[0]);
        EXPECT_EQ(got[1], nullptr);
        add(got[2]);
        // Room for two objects though one was saved. Zeroing them gives the unused one defined
        // bytes, since both go into the digest.
        KbxMapObject obj[2] = {};
        // Loads into slot 1, whereas slot 0 was the one given dimensions for saving.
        int16_t* map = kbx_load_map(1, "pic.kmp", nullptr, obj, 2);
        EXPECT_NE(map, nullptr);
        out.push_back(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(map), reinterpret_cast<uint8_t*>(map + 4)));
        out.push_back(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(obj), reinterpret_cast<uint8_t*>(obj + 2)));
        kbx_free_map_tiles(map);
        return out;
    };
    std::vector<std::vector<uint8_t>> plain = load_all();
    // Ties the digest to the original picture; otherwise two passes that were wrong in the same
    // way would still agree.
    EXPECT_EQ(plain[0], pixels_of(b));
    // With the plain files gone, the second pass can get its data from the library alone.
    for (const char* n : names)
        std::remove(n);
    kbx_set_library("all.lib");
    std::vector<std::vector<uint8_t>> from_library = load_all();
    EXPECT_EQ(from_library, plain);
    kbx_free_block(b);
}

// Death tests: message, exit code 1, and the BIOS mode when the exit list ran.
using LibraryDeath = Library;

TEST_F(LibraryDeath, MissingLibraryFile)
{
    // The statement runs in a child process, so the library state it changes does not reach the
    // other tests. The pattern is anchored at both ends and leaves no room for extra output.
    EXPECT_EXIT(fatal_child([] { kbx_set_library("nolib.lib"); }), ::testing::ExitedWithCode(1),
                "^\nCannot find library file: nolib.lib\n\\[mode 3\\]$");
}

// The member's name is printed upper-cased, as the directory holds names,
// whatever the caller's spelling and length, from every road to a member.
TEST_F(LibraryDeath, MissingMember)
{
    write_bytes("res.lib", test_make_library(1, "", {{"a", bytes_of("1")}}));
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*ask)();
        const char* output;
    };
    const Case cases[] = {
        {"loader", [] { kbx_load_pcx("nothere.pcx", nullptr); },
         "^File not found in library: NOTHERE.PCX\\[mode 3\\]$"},
        {"mixed case", [] { kbx_load_blk("NotHere.Blk"); }, "^File not found in library: NOTHERE.BLK\\[mode 3\\]$"},
        {"longer than a directory name", [] { kbx_load_iff("a_long_member_name.lbm", nullptr); },
         "^File not found in library: A_LONG_MEMBER_NAME.LBM\\[mode 3\\]$"},
        {"member search", [] { kbx_find_library_member("b1"); }, "^File not found in library: B1\\[mode 3\\]$"},
        {"lib2buf", [] { std::free(lib2buf("gone.dat")); }, "^File not found in library: GONE.DAT\\[mode 3\\]$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(fatal_child([&c] {
                        kbx_set_library("res.lib");
                        c.ask();
                    }),
                    ::testing::ExitedWithCode(1), c.output);
    }
}

TEST_F(LibraryDeath, WrongPassword)
{
    write_bytes("res.lib", test_make_library(1, "OPEN", {{"a", bytes_of("1")}}));
    // Neither selecting the library nor storing a wrong password ends the program; PasswordTest
    // does both and carries on. It is opening the member that does.
    EXPECT_EXIT(fatal_child([] {
                    kbx_set_library("res.lib");
                    kbx_set_library_password("shut");
                    kbx_load_blk("a");
                }),
                ::testing::ExitedWithCode(1), "^Incorrect password\\[mode 3\\]$");
}

TEST_F(LibraryDeath, Lib2bufShortReadKeepsTheMode)
{
    write_bytes("res.lib", test_make_library(1, "", {{"a", bytes_of("0123456789")}}));
    EXPECT_EXIT(fatal_child([] {
                    kbx_set_library("res.lib");
                    // The file shrinks after its directory was read.
                    std::vector<uint8_t> lib = read_bytes("res.lib");
                    // The directory still promises 10 bytes but 6 are left, so the open succeeds
                    // and the read comes up short. Unlike the other fatal paths here, this one
                    // exits with mode 19 still set.
                    lib.resize(lib.size() - 4);
                    write_bytes("res.lib", lib);
                    lib2buf("a");
                }),
                ::testing::ExitedWithCode(1), "^Read Failed \\(lib2buf\\).\n\\[mode 19\\]$");
}

}  // namespace
