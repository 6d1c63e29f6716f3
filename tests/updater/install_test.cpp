// The signed download over HTTPS (install_fixture.hpp): programs and archives staged beside a program that
// stays as it was; a failure table with each message, its standard error line and the folder's listing;
// progress on an injected clock; cancels; a full disk on a tmpfs of a private mount namespace; the
// project's own release archive.
#include <gtest/gtest.h>

#include <regex>

#include "install_fixture.hpp"

namespace qm::updater::install_test {
namespace {

// The happy path for a bare program. The planted staged file and the leftover temporary must both
// be gone afterwards, so the folder's listing is compared as a whole set and not just searched for
// the staged name.
TEST_F(Install, PlainProgramIsStagedByteForByteBesideTheTarget)
{
    const std::string program = elf("plain", 300'000);
    AppcastItem item = signed_item(publish("Quill-2.0", program), program);
    item.ed_signature = "  " + *item.ed_signature + "\n"; // white space around the signature is allowed
    const test::TempDir dir("qm-install-folder");
    const fs::path folder = program_folder(dir);
    write_file(folder / kStaged, "planted");                      // an earlier staged file is replaced
    write_file(folder / (std::string(kStaged) + ".Ab12Cd"), "x"); // a killed run's temporary is removed

    // The environment's key may only repeat the program's own key. Here it does, so the run goes
    // on; FailuresTable has the row where a different key is refused before a request.
    Tweaks tweaks;
    tweaks.env_key = " " + public_key() + "\n"; // the same key once trimmed

    const Outcome outcome = run(item, folder, tweaks);

    EXPECT_EQ(outcome.results, (std::vector<std::string>{"ready"}));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.staged, (folder / kStaged).string());
    EXPECT_EQ(listing(folder), (std::set<std::string>{kTarget, kStaged}));
    EXPECT_EQ(read_file(folder / kStaged), program);
    // The mask covers the set-user, set-group and sticky bits as well as the nine rwx bits, so an
    // extra special bit fails this too. The staged file has to be executable, whatever mode the
    // planted one had.
    EXPECT_EQ(fs::status(folder / kStaged).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_EQ(read_file(folder / kTarget), kTargetBytes);
    // back() on an empty vector is undefined, so the test has to stop here if no progress was
    // posted.
    ASSERT_FALSE(outcome.progress.empty());
    // The last number is the part done: 1 at the end of a transfer with a known total, 0
    // throughout when there is none.
    EXPECT_EQ(outcome.progress.back(), "progress 0.3 MB of 0.3 MB 1");
}

// The project's own release archive, as `cpack -G TGZ` makes it in the build folder: its one program is
// staged byte for byte as the built one; with one byte flipped its signature fails.
TEST_F(Install, ReleaseArchiveOfThisBuild)
{
    const fs::path program = test::quillmarsh_program();
    if (!fs::exists(program)) {
        GTEST_SKIP() << "quillmarsh isn't built";
    }
    // The -B option sends the package to this temporary folder, so the archive looked for below
    // can only come from this run and not from an earlier packaging in the build folder.
    const test::TempDir packed("qm-install-cpack");
    const auto made =
        test::run_to_end({"cpack", "-G", "TGZ", "--config",
                          (test::binary_dir() / "CPackConfig.cmake").string(), "-B", packed.path().string()},
                         packed.path() / "cpack.log", 300s);
    // The streamed text is evaluated only on failure, and then made may hold nothing, so output is
    // read behind its own check.
    ASSERT_TRUE(made && made->exit_code == 0) << (made ? made->output : "");
    const fs::path archive_path =
        packed.path() / fmt::format("quillmarsh-{}-Linux.tar.gz", QM_PROGRAM_VERSION);
    ASSERT_TRUE(fs::exists(archive_path));
    const std::string archive = read_file(archive_path);
    const std::string built = read_file(program);
    const AppcastItem item = signed_item(publish("quillmarsh.tar.gz", archive), archive);
    std::string flipped = archive;
    // An xor with 0x20 changes one bit, so the byte is sure to differ while the archive keeps its
    // size. The size check passes and only the signature can tell the two apart.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x20);
    // The copy keeps the signature and length of the good archive; only the address changes, to
    // the flipped bytes.
    AppcastItem tampered = item;
    tampered.url = publish("quillmarsh-flipped.tar.gz", flipped);

    const test::TempDir dir("qm-install-folder");
    const fs::path folder = program_folder(dir);
    const Outcome outcome = run(item, folder);
    EXPECT_EQ(outcome.results, (std::vector<std::string>{"ready"}));
    EXPECT_EQ(listing(folder), (std::set<std::string>{kTarget, kStaged}));
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both programs in full on a
    // mismatch.
    EXPECT_TRUE(read_file(folder / kStaged) == built);
    EXPECT_EQ(fs::status(folder / kStaged).permissions() & fs::perms::all, static_cast<fs::perms>(0755));

    const test::TempDir other_dir("qm-install-folder");
    const fs::path other_folder = program_folder(other_dir);
    const Outcome refused = run(tampered, other_folder);
    const std::string message = "the update's signature doesn't match; it may have been tampered with";
    EXPECT_EQ(refused.results, (std::vector<std::string>{"install error " + message + " link=false"}));
    EXPECT_EQ(refused.err, "orvelcast: " + message + "\n");
    EXPECT_EQ(listing(other_folder), (std::set<std::string>{kTarget}));
    EXPECT_EQ(read_file(other_folder / kTarget), kTargetBytes);
    // Both archives have to stay until here, since the second run still downloads the flipped one.
    fs::remove(root->path() / "files" / "quillmarsh.tar.gz");
    fs::remove(root->path() / "files" / "quillmarsh-flipped.tar.gz");
}

// How the program is chosen from an archive: an ELF whose name ends in .AppImage wins wherever it
// stands, otherwise a lone ELF is taken, and with several unnamed ELFs or none the update is
// refused. Name and content both count, so a text called .AppImage doesn't qualify.
TEST_F(Install, ArchivesTable)
{
    const std::string named = elf("MyApp");
    const std::string other = elf("other");
    const std::string run_program = elf("run");
    struct Case
    {
        const char* what;
        std::function<std::string(const fs::path&)> make; // fills the folder, makes the archive
        std::optional<std::string> staged;                // else the error
    };
    const Case cases[] = {
        {"MyApp.AppImage after another ELF and a text",
         [&](const fs::path& src) {
             // The helper is packed first, so picking the first ELF found would stage the wrong
             // bytes. The expected result is the third entry, chosen by its name.
             write_file(src / "helper", other);
             write_file(src / "README", "text");
             write_file(src / "MyApp.AppImage", named);
             return tar_gz(src, {"helper", "README", "MyApp.AppImage"});
         },
         named},
        {"two ELFs without the name",
         [&](const fs::path& src) {
             // Neither name singles out a program and there are two candidates, so the archive is
             // refused instead of one being guessed.
             write_file(src / "a", named);
             write_file(src / "b", other);
             return tar_gz(src, {"a", "b"});
         },
         std::nullopt},
        {"one ELF named run in a folder",
         [&](const fs::path& src) {
             // The archive is given the folder, so the program's entry is bin/run and has to be
             // found below the top level. The .AppImage beside it is plain text and mustn't win by
             // its name.
             fs::create_directories(src / "bin");
             write_file(src / "bin/run", run_program);
             write_file(src / "bin/notes.AppImage", "not a program");
             return tar_gz(src, {"bin"});
         },
         run_program},
        {"a symbolic and a hard link to the ELF are passed over",
         [&](const fs::path& src) {
             // The order given to tar matters: run comes first and is stored with its bytes, so
             // the second name of the same file becomes a hard link entry. Both links carry the
             // preferred ending but have no content of their own, which leaves run as the only
             // candidate.
             write_file(src / "run", run_program);
             fs::create_symlink("run", src / "soft.AppImage");
             fs::create_hard_link(src / "run", src / "hard.AppImage");
             return tar_gz(src, {"run", "soft.AppImage", "hard.AppImage"});
         },
         run_program},
        {"names leaving the folder are only compared",
         [&](const fs::path& src) {
             // Packed from inside the "in" folder, so the entry's name starts with ../ and points
             // out of wherever it would be unpacked. The entry is still a valid choice: its name
             // decides the pick, and its bytes go to the usual staged path.
             fs::create_directories(src / "in");
             write_file(src / "evil.AppImage", named);
             return tar_gz(src / "in", {"../evil.AppImage"}, true);
         },
         named},
        {"no ELF at all",
         [&](const fs::path& src) {
             // The right name with a script's first bytes: without an ELF in the archive the
             // ending alone isn't enough.
             write_file(src / "MyApp.AppImage", "#!/bin/sh\n");
             return tar_gz(src, {"MyApp.AppImage"});
         },
         std::nullopt},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir src_dir("qm-archive");
        fs::create_directories(src_dir.path() / "src");
        const std::string archive = c.make(src_dir.path() / "src");
        // The counter gives archive0.tar.gz, archive1.tar.gz and so on, so no row can download the
        // bytes of another.
        const std::string name = fmt::format("archive{}.tar.gz", number++);
        AppcastItem item = signed_item(publish(name, archive), archive);
        // With a download page in the item, the refused rows must end in link=true; items without
        // one give link=false in the other tests.
        item.link = "https://quillmarsh.example/download";
        const test::TempDir dir("qm-install-folder");
        const fs::path folder = program_folder(dir);

        const Outcome outcome = run(item, folder);

        if (c.staged) {
            EXPECT_EQ(outcome.results, (std::vector<std::string>{"ready"}));
            EXPECT_EQ(outcome.err, "");
            EXPECT_EQ(listing(folder), (std::set<std::string>{kTarget, kStaged}));
            EXPECT_EQ(read_file(folder / kStaged), *c.staged);
        } else {
            const std::string message = "the update archive doesn't contain an AppImage";
            EXPECT_EQ(outcome.results, (std::vector<std::string>{"install error " + message + " link=true"}));
            EXPECT_EQ(outcome.err, "orvelcast: " + message + "\n");
            EXPECT_EQ(listing(folder), (std::set<std::string>{kTarget}));
        }
        // An entry ../evil.AppImage unpacked relative to the temporary folder would land one level
        // above it, which the folder's listing can't show.
        EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil.AppImage"));
        EXPECT_EQ(read_file(folder / kTarget), kTargetBytes);
    }
}

// Every row is a single failing run against a fresh program folder, and all rows share the same
// aftermath: one result, one line on standard error, nothing staged and the target's bytes as
// before.
TEST_F(Install, FailuresTable)
{
    const std::string program = elf("program", 20'000);
    const std::string url = publish("program", program);
    std::string flipped = program;
    flipped[10'000] = static_cast<char>(flipped[10'000] ^ 0x01);
    const std::string flipped_url = publish("flipped", flipped);
    const std::string hello = "hello, this is no program";
    // The explicit 4 keeps the zero byte at the end of the literal; without it the string would
    // stop after 3 bytes. The start is enough to be taken for gzip, and the filler after it can't
    // be unpacked, so the failure comes from reading the archive.
    const std::string corrupt_gzip = std::string("\x1f\x8b\x08\x00", 4) + std::string(100, '\x55');
    const std::string short_program = elf("short", 1000);

    struct Case
    {
        const char* what;
        AppcastItem item;
        std::string message;
        bool has_link = false;
        std::string env_key{};
        std::optional<std::string> builtin_key{};
        // False means the server mustn't have seen the item's path. Those rows use paths of their
        // own, because /files/program is fetched by other rows and would prove nothing.
        bool requests = true;
        // Otherwise the message is compared as plain text, which matters for messages with
        // brackets or dots that a regular expression would read as syntax.
        bool message_is_pattern = false;
    };
    auto item_for = [&](const std::string& item_url, std::string_view signed_bytes) {
        return signed_item(item_url, signed_bytes);
    };
    auto unsigned_item = item_for(server->url("/files/unsigned"), program);
    unsigned_item.ed_signature.reset();
    auto short_signature = item_for(url, program);
    // The text is valid base64, so decoding succeeds and the refusal comes from the length of the
    // decoded bytes.
    short_signature.ed_signature = base64(std::string(63, 'x'));
    auto bad_base64 = item_for(url, program);
    // Positions count from 0: n, o and t are fine and the space at 3 is the first bad character.
    // White space is trimmed only at the ends, not inside.
    bad_base64.ed_signature = "not base64!";
    auto tampered = item_for(flipped_url, program);
    // The signature is for the unflipped program, while the length fits what is served, so the run
    // gets past the size check and fails on the signature.
    tampered.length = flipped.size();
    auto other_key = item_for(url, program);
    other_key.ed_signature = sign(program, root->path() / "other.pem");
    auto linked = item_for(url, program);
    linked.link = "https://quillmarsh.example/download";
    auto env_differs = item_for(server->url("/files/env-differs"), program);
    auto neither = item_for(publish("hello", hello), hello);
    auto corrupt = item_for(publish("corrupt.tar.gz", corrupt_gzip), corrupt_gzip);
    auto longer_feed = item_for(publish("short", short_program), short_program);
    // The server sends 1000 correctly signed bytes and the feed promises 1200, so the size is the
    // only thing wrong.
    longer_feed.length = 1200;
    // The exact count depends on how the body arrives in chunks, so this row's message is a
    // pattern and only the feed's 1000 is fixed.
    auto past_feed = item_for(server->url("/past/3000000/short"), short_program);
    // Nothing is published under this name, which makes the server answer 404. The link shows that
    // a failed transfer offers the download page too.
    auto missing = item_for(server->url("/files/missing"), program);
    missing.link = "https://quillmarsh.example/download";

    const Case cases[] = {
        {"no signature: no request", unsigned_item,
         "the update isn't signed (no sparkle:edSignature), so it can't be trusted", false, "", std::nullopt,
         false},
        {"63 bytes", short_signature, "the update's signature is 63 bytes, not 64"},
        {"bad base64", bad_base64, "the update's signature isn't valid base64: invalid character at 3"},
        {"one byte flipped", tampered,
         "the update's signature doesn't match; it may have been tampered with"},
        {"another key pair", other_key,
         "the update's signature doesn't match; it may have been tampered with"},
        {"another key pair, with a download page",
         [&] {
             // A copy of the linked item with the signature made by the other key, so the row
             // differs from the one before it only in having a download page.
             auto i = linked;
             i.ed_signature = other_key.ed_signature;
             return i;
         }(),
         "the update's signature doesn't match; it may have been tampered with", true},
        {"environment key differs: no request", env_differs,
         "the update key from the environment isn't this program's update key", false,
         "uf7SajQhDQOJk/3HV+k3shCAqkWxDOtCznm6/lu4Oqk=", std::nullopt, false},
        {"built-in key unreadable", item_for(server->url("/files/bad-key"), program),
         "the public key isn't valid base64: missing padding", false, "", "abc", false},
        {"neither ELF nor gzip", neither, "the update is neither an AppImage nor a .tar.gz"},
        {"corrupt gzip", corrupt, "couldn't read the update archive: .+", false, "", std::nullopt, true,
         true},
        {"received less than the feed says", longer_feed,
         "the download is 1000 bytes but the update feed says 1200"},
        {"the server sends past the feed length", past_feed,
         "the download is [0-9]+ bytes but the update feed says 1000", false, "", std::nullopt, true, true},
        {"404", missing, "couldn't download the update: The requested URL returned error: 404", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir dir("qm-install-folder");
        const fs::path folder = program_folder(dir);
        Tweaks tweaks;
        tweaks.env_key = c.env_key;
        tweaks.builtin_key = c.builtin_key;

        const Outcome outcome = run(c.item, folder, tweaks);

        // ASSERT leaves the whole test, so the rows after a failing one aren't run; the index
        // below needs exactly one result.
        ASSERT_EQ(outcome.results.size(), 1U);
        if (c.message_is_pattern) {
            // regex_match has to cover the whole string, and a dot doesn't match a line break, so
            // the pattern rows also prove that the message is a single line.
            EXPECT_TRUE(std::regex_match(outcome.results[0], std::regex("install error " + c.message +
                                                                        fmt::format(" link={}", c.has_link))))
                << outcome.results[0];
            EXPECT_TRUE(std::regex_match(outcome.err, std::regex("orvelcast: " + c.message + "\n")))
                << outcome.err;
        } else {
            EXPECT_EQ(outcome.results[0], fmt::format("install error {} link={}", c.message, c.has_link));
            EXPECT_EQ(outcome.err, "orvelcast: " + c.message + "\n");
        }
        EXPECT_EQ(outcome.staged, std::nullopt);
        EXPECT_EQ(listing(folder), (std::set<std::string>{kTarget}));
        EXPECT_EQ(read_file(folder / kTarget), kTargetBytes);
        if (!c.requests) {
            // Cuts the address down to the path the server knows, such as /files/env-differs. All
            // rows without a request use a /files/ address, so find succeeds for them.
            const std::string path = c.item.url.substr(c.item.url.find("/files/"));
            EXPECT_FALSE(requested(path)) << path;
        }
    }
}

// Stops a few chunks past the feed's length: the count reached is close to it.
TEST_F(Install, ReceivingStopsOnceTheFeedLengthIsPassed)
{
    const std::string program = elf("short", 1000);
    publish("short-past", program);
    const AppcastItem item = signed_item(server->url("/past/50000000/short-past"), program);
    const test::TempDir dir("qm-install-folder");

    const Outcome outcome = run(item, program_folder(dir));

    std::smatch count;
    ASSERT_EQ(outcome.results.size(), 1U);
    // The match holds iterators into results[0], so outcome must stay alive and unchanged while
    // count is read.
    ASSERT_TRUE(std::regex_search(outcome.results[0], count, std::regex("the download is ([0-9]+) bytes")));
    EXPECT_GT(std::stoull(count[1]), 1000U);
    // With at most 1000 bytes received the next chunk is still taken, and the one that passes the
    // limit ends the transfer, so the count can exceed 1000 by one full chunk at most.
    EXPECT_LE(std::stoull(count[1]), 1000U + kDownloadChunkBytes);
}

TEST_F(Install, ProgressWithoutAKnownTotalShowsMegabytesOnly)
{
    const std::string program = elf("chunked", 2'500'000);
    publish("chunked", program);
    AppcastItem item = signed_item(server->url("/chunked/chunked"), program);
    // A length of 0 means the feed gives none. The chunked answer carries no length either, so
    // there is no total to show, and the size check can't refuse the 2500000 bytes that arrive.
    item.length = 0;
    const test::TempDir dir("qm-install-folder");
    const fs::path folder = program_folder(dir);

    const Outcome outcome = run(item, folder);

    EXPECT_EQ(outcome.results, (std::vector<std::string>{"ready"}));
    ASSERT_FALSE(outcome.progress.empty());
    for (const auto& post : outcome.progress) {
        EXPECT_TRUE(std::regex_match(post, std::regex("progress [0-9]+\\.[0-9] MB 0"))) << post;
    }
    EXPECT_EQ(read_file(folder / kStaged), program);
}

TEST_F(Install, ProgressUsesTheServersLengthAndTheSizeCheckTheFeeds)
{
    const std::string program = elf("server-length", 1'000'000);
    AppcastItem item = signed_item(publish("server-length", program), program);
    // The feed's length is twice what the server announces, so the test can tell which one is used
    // where: progress counts towards 1.0 MB, the size check compares with 2000000.
    item.length = 2'000'000;
    const test::TempDir dir("qm-install-folder");

    const Outcome outcome = run(item, program_folder(dir));

    ASSERT_FALSE(outcome.progress.empty());
    for (const auto& post : outcome.progress) {
        // The part done can be printed in exponent form, such as 1e-05, while little has arrived;
        // hence the e and the minus sign in the last group.
        EXPECT_TRUE(std::regex_match(post, std::regex("progress [0-9]\\.[0-9] MB of 1\\.0 MB [0-9.e-]+")))
            << post;
    }
    EXPECT_EQ(outcome.progress.back(), "progress 1.0 MB of 1.0 MB 1");
    // The signature fits the served bytes, so the feed's length alone causes this refusal. It
    // comes after progress has reached 1, since too few bytes can't be known before the transfer
    // ends.
    EXPECT_EQ(
        outcome.results,
        (std::vector<std::string>{
            "install error the download is 1000000 bytes but the update feed says 2000000 link=false"}));
}

TEST_F(Install, TrickledProgressIsSpacedOnTheInjectedClock)
{
    const std::string body(30, 'a');
    AppcastItem item = signed_item(server->url("/trickle/10/30"), body);
    // With 60 ms a step, one step is short of the 100 ms spacing and two make 120 ms, so about 15
    // reports are expected from 30 chunks.
    const SteppingClock clock(60ms); // one step a chunk: a report every second chunk
    Tweaks tweaks;
    tweaks.clock = &clock;
    const test::TempDir dir("qm-install-folder");

    const Outcome outcome = run(item, program_folder(dir), tweaks);

    // This message comes from looking at the content, so the 30 bytes arrived complete and passed
    // the size and signature checks first.
    EXPECT_EQ(outcome.results,
              (std::vector<std::string>{
                  "install error the update is neither an AppImage nor a .tar.gz link=false"}));
    // The bounds are loose because the network may join small pieces into one chunk; fewer reports
    // than 30 is what shows the spacing.
    ASSERT_GE(outcome.progress.size(), 3U);
    EXPECT_LT(outcome.progress.size(), 30U);
    EXPECT_EQ(outcome.progress.back(), "progress 0.0 MB of 0.0 MB 1");
    ASSERT_EQ(outcome.progress_times.size(), outcome.progress.size());
    // The last report is left out because it is posted at the end of the transfer whatever the gap
    // before it. With 16 reports, i runs from 1 to 14 and the one at 15 isn't checked.
    for (std::size_t i = 1; i + 1 < outcome.progress_times.size(); ++i) {
        EXPECT_GE(outcome.progress_times[i] - outcome.progress_times[i - 1], 100ms) << i;
    }
}

// A cancel is silent: neither ready nor an error is posted, nothing goes to standard error, and
// the folder is as it was, whether it comes during the transfer or after the checks.
TEST_F(Install, CancelsLeaveNothing)
{
    const std::string program = elf("cancelled", 400'000);
    const std::string url = publish("cancelled", program);
    struct Case
    {
        const char* what;
        AppcastItem item;
        Tweaks tweaks;
    };
    AppcastItem endless = signed_item(server->url("/endless"), program);
    // With a length the transfer would stop by itself once past it; with 0 only the cancel can end
    // the endless body.
    endless.length = 0;
    Tweaks mid;
    mid.on_progress = [](std::atomic<bool>& cancel) { cancel = true; };
    Tweaks before_staging;
    // This item is correctly signed and complete, so the run gets as far as staging before the
    // flag is set, and what was written by then has to be removed again.
    before_staging.on_staged = [](std::atomic<bool>& cancel) { cancel = true; };
    const Case cases[] = {
        {"mid-transfer of an endless body", endless, mid},
        {"just before the staged file is recorded", signed_item(url, program), before_staging},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempDir dir("qm-install-folder");
        const fs::path folder = program_folder(dir);

        const Outcome outcome = run(c.item, folder, c.tweaks);

        EXPECT_EQ(outcome.results, std::vector<std::string>{});
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.staged, std::nullopt);
        EXPECT_EQ(listing(folder), (std::set<std::string>{kTarget}));
        EXPECT_EQ(read_file(folder / kTarget), kTargetBytes);
    }
}

// Calls stage_update directly, without server or signature. The message names the target's folder,
// not the target, and gives the system's reason.
TEST(InstallStaging, FailuresNameTheFolderAndLeaveNothing)
{
    const test::TempDir dir("qm-install-staging");
    // A regular file used as a folder gives "Not a directory", a different system error from the
    // missing folder of the first row.
    write_file(dir.path() / "plain", "a file, not a folder");
    struct Case
    {
        fs::path target;
        std::string message;
    };
    const Case cases[] = {
        {dir.path() / "missing/Quill.AppImage",
         fmt::format("couldn't write the update to {}/missing: No such file or directory",
                     dir.path().string())},
        {dir.path() / "plain/Quill.AppImage",
         fmt::format("couldn't write the update to {}/plain: Not a directory", dir.path().string())},
    };
    for (const auto& c : cases) {
        const auto staged = stage_update(c.target.string(), elf("x"));
        ASSERT_FALSE(staged) << c.target;
        EXPECT_EQ(staged.error(), c.message);
    }
    // The missing folder wasn't created and no temporary stayed behind.
    EXPECT_EQ(listing(dir.path()), (std::set<std::string>{"plain"}));
    // The staged name is a dot, the target's file name and a fixed ending, in the target's own
    // folder. A bare name stays relative, and a path ending in a slash has no file name, so app is
    // used instead.
    EXPECT_EQ(staged_update_path("Quill.AppImage"), ".Quill.AppImage.orvelcast-new");
    EXPECT_EQ(staged_update_path("/opt/q/"), "/opt/q/.app.orvelcast-new");
}

// Run by FullDiskLeavesNothing inside its own user and mount namespace, where QM_INSTALL_FULL_FOLDER is a
// 64 KiB tmpfs.
TEST_F(Install, FullDiskInner)
{
    const char* full = std::getenv("QM_INSTALL_FULL_FOLDER");
    if (full == nullptr) {
        GTEST_SKIP() << "run by FullDiskLeavesNothing";
    }
    const fs::path folder(full);
    // 200000 bytes can't fit into 65536, while the small target file can, so the write runs out of
    // space partway.
    const std::string program = elf("large", 200'000);
    const AppcastItem item = signed_item(publish("large", program), program);
    // The folder is a freshly mounted, empty file system, so the target has to be put there by
    // hand before the run.
    write_file(folder / kTarget, kTargetBytes);

    const Outcome outcome = run(item, folder);

    const std::string message = fmt::format("couldn't write the update to {}: No space left on device", full);
    EXPECT_EQ(outcome.results, (std::vector<std::string>{"install error " + message + " link=false"}));
    EXPECT_EQ(outcome.err, "orvelcast: " + message + "\n");
    EXPECT_EQ(listing(folder), (std::set<std::string>{kTarget}));
    EXPECT_EQ(read_file(folder / kTarget), kTargetBytes);
}

TEST(InstallFullDisk, FullDiskLeavesNothing)
{
    const test::TempDir dir("qm-install-full");
    const fs::path folder = dir.path() / "full";
    fs::create_directories(folder);
    // Tries the same namespace and mount on its own first, so a machine that forbids them skips
    // the test and a later failure is a real one. The mount vanishes with the namespace. The
    // folder is passed as $0, which spares quoting it inside the script.
    const auto probe = test::run_to_end(
        {"unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=64k qm-full \"$0\"", folder.string()});
    if (!probe || probe->exit_code != 0) {
        GTEST_SKIP() << "no user and mount namespace here";
    }
    // Resolved here, because inside the shell /proc/self would be the shell's own process and not
    // this test binary.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // The tmpfs exists only inside this namespace, so the inner test has to run in the same
    // command as the mount. exec replaces the shell, which makes the exit code the test binary's.
    const auto run =
        test::run_to_end({"unshare", "-rm", "sh", "-c",
                          "mount -t tmpfs -o size=64k qm-full \"$0\" && QM_INSTALL_FULL_FOLDER=\"$0\" "
                          "exec \"$1\" --gtest_filter=Install.FullDiskInner",
                          folder.string(), self.string()},
                         60s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exit_code, 0) << run->output;
    // An exit code of 0 isn't enough: googletest also returns it when the filter matches nothing
    // or the test is skipped. The text proves that the inner test ran and passed.
    EXPECT_NE(run->output.find("[  PASSED  ] 1 test"), std::string::npos) << run->output;
    EXPECT_EQ(run->output.find("SKIPPED"), std::string::npos) << run->output;
}

} // namespace
} // namespace qm::updater::install_test
