// The update's download, checks and staging.
#include "updater/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include "updater/base64.hpp"
#include "updater/key.hpp"
#include "updater/text.hpp"

namespace qm::updater {

namespace fs = std::filesystem;

namespace {

// Takes an offered update from its URL to a staged program file next to the install target.
// install_update runs download_and_stage, which receives the whole download into memory, checks
// its signature, picks the program out of it and has stage_update write that to disk. Nothing is
// unpacked or written until the signature matches. A cancel travels as a success without a path,
// apart from failures, and the last step under the session's lock decides whether a staged file is
// recorded or deleted.
constexpr std::size_t kSignatureBytes = 64;
// Split in two because a hex escape takes every hex digit that follows, and the E would become
// part of it.
constexpr std::string_view kElfMagic = "\x7f"
                                       "ELF";
constexpr std::string_view kGzipMagic = "\x1f\x8b";
constexpr std::string_view kStagedSuffix = ".orvelcast-new";

class SteadyClock final : public MonotonicClock
{
  public:
    std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
};

// Decimal megabytes: 1'500'000 bytes read "1.5 MB".
std::string megabytes(std::uint64_t bytes)
{
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'000'000.0);
}

bool is_elf(std::string_view bytes)
{
    return bytes.size() >= kElfMagic.size() && bytes.starts_with(kElfMagic);
}

// The suffix has 9 characters, so paths of 8 or fewer leave early and the substr offset can't
// wrap. Only ASCII letters are folded, independent of the locale: "Tool.AppImage" matches.
bool ends_with_appimage(std::string_view path)
{
    constexpr std::string_view suffix = ".appimage";
    if (path.size() <= suffix.size() - 1) {
        return false;
    }
    const std::string_view tail = path.substr(path.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

struct ArchiveFree
{
    void operator()(archive* a) const { archive_read_free(a); }
};

// libarchive may have no text for an error, and building a std::string from null is undefined.
std::string archive_text(archive* a)
{
    const char* text = archive_error_string(a);
    return text != nullptr ? std::string(text) : std::string("unknown error");
}

Error unreadable(archive* a)
{
    return make_error(fmt::format("couldn't read the update archive: {}", archive_text(a)));
}

struct Folder
{
    fs::path path; // as opened; "." when the target names none
    std::string text;
};

Folder folder_of(const std::string& install_path)
{
    fs::path parent = fs::path(install_path).parent_path();
    if (parent.empty()) {
        return {".", "."};
    }
    return {parent, parent.string()};
}

// A path ending in a slash has no file name, so "/opt/" is staged as "/opt/.app.orvelcast-new".
std::string file_name_of(const std::string& install_path)
{
    const std::string name = fs::path(install_path).filename().string();
    return name.empty() ? std::string("app") : name;
}

std::string system_text(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// The temporaries a run leaves when it is killed: ".{name}.orvelcast-new." and six characters.
void remove_leftover_temporaries(const fs::path& folder, const std::string& staged_name)
{
    // The trailing dot and the exact length keep the staged file itself out of the match:
    // ".app.orvelcast-new.aB3xYz" is removed, ".app.orvelcast-new" stays. The six characters
    // correspond to the X's in stage_update's template.
    const std::string prefix = staged_name + ".";
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        return;
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            return;
        }
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

// A write may take only part of the content, so the rest is offered again until nothing is left.
// `error` is set only on failure.
bool write_all(int fd, std::string_view content, int& error)
{
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            error = written < 0 ? errno : ENOSPC; // a write of nothing: no room left
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The download and its checks up to the bytes of the new program, or the failure's message. Nothing when
// the run was cancelled while receiving.
struct Received
{
    std::string bytes;
    bool cancelled = false;
};

Result<Received> receive(const InstallRequest& request, const HttpAgent& agent)
{
    const AppcastItem& item = request.item;
    // A length of 0 means that the feed gave none, and the general cap applies.
    const std::uint64_t limit = item.length != 0 ? item.length : kMaxDownloadBytes;
    Received received;
    std::optional<std::uint64_t> total;
    std::uint64_t count = 0;
    std::uint64_t passed = 0; // the count a chunk past the limit would have made
    bool started = false;
    // Set back a second, beyond the 100 ms interval, so that the first chunk is reported at once.
    auto last_report = request.clock.now() - std::chrono::seconds(1);

    DownloadHooks hooks;
    hooks.stop_requested = [&] { return request.cancel_requested->load(); };
    hooks.on_head = [&](std::optional<std::uint64_t> content_length) {
        started = true;
        // The response's length is preferred for the progress display only; acceptance below
        // depends on the feed's length.
        total = content_length;
        if (!total && item.length != 0) {
            total = item.length;
        }
        // The smallest of the three bounds the reservation, so a header alone can't claim much
        // memory: a declared 3 GiB against a feed length of 50 MB reserves 50 MB. An unknown total
        // reserves nothing.
        received.bytes.reserve(
            static_cast<std::size_t>(std::min({total.value_or(0), limit, kMaxReservedBytes})));
    };
    hooks.on_chunk = [&](std::string_view chunk) {
        // `count` stays at or below `limit`, so this can't wrap as a sum could. With a limit of
        // 100 and 90 received, a chunk of 20 is refused and `passed` becomes 110. A refused chunk
        // is never empty, so a nonzero `passed` marks this case.
        if (chunk.size() > limit - count) {
            passed = count + chunk.size();
            return false;
        }
        received.bytes.append(chunk);
        count += chunk.size();
        const auto now = request.clock.now();
        // The second condition reports the chunk that completes the total even inside the
        // interval, so the display reaches the end.
        if (now - last_report >= kProgressInterval || (total && count == *total)) {
            last_report = now;
            if (total) {
                const float fraction =
                    *total == 0
                        ? 0.0F
                        : static_cast<float>(static_cast<double>(count) / static_cast<double>(*total));
                request.window->post_progress(fmt::format("{} of {}", megabytes(count), megabytes(*total)),
                                              fraction);
            } else {
                request.window->post_progress(megabytes(count), 0.0F);
            }
        }
        return true;
    };

    const auto done = agent.download(item.url, hooks);
    // Cancelling makes the transfer fail as well, so this must precede the look at `done`, or the
    // user would get an error for their own cancel.
    if (request.cancel_requested->load()) {
        received.cancelled = true;
        return received;
    }
    // Also ahead of `done`, which holds only libcurl's write error for a refused chunk.
    if (passed != 0) {
        if (item.length != 0) {
            return make_error(
                fmt::format("the download is {} bytes but the update feed says {}", passed, item.length));
        }
        return make_error(fmt::format("the download failed: more than {} bytes", kMaxDownloadBytes));
    }
    if (!done) {
        return make_error(started ? fmt::format("the download failed: {}", done.error())
                                  : fmt::format("couldn't download the update: {}", done.error()));
    }
    // Only a short download gets here, since a longer one was refused in on_chunk.
    if (item.length != 0 && count != item.length) {
        return make_error(
            fmt::format("the download is {} bytes but the update feed says {}", count, item.length));
    }
    return received;
}

// The signature covers the download exactly as received, so for an archive it is checked over the
// compressed bytes.
Result<void> check_signature(const VerifyingKey& key, std::string_view signature_text, std::string_view bytes)
{
    const auto signature = decode_base64(trim_unicode_space(signature_text));
    if (!signature) {
        return make_error(fmt::format("the update's signature isn't valid base64: {}", signature.error()));
    }
    if (signature->size() != kSignatureBytes) {
        return make_error(fmt::format("the update's signature is {} bytes, not 64", signature->size()));
    }
    if (!key.verify(bytes, *signature)) {
        return make_error("the update's signature doesn't match; it may have been tampered with");
    }
    return {};
}

// Steps up to the staged file; its path, nothing after a cancel, or the failure's message.
Result<std::optional<std::string>> download_and_stage(const InstallRequest& request)
{
    const HelperConfig& config = *request.config;
    // The checks of the key and of the signature's presence need no network, so an update that
    // can't be verified is turned down before any download.
    if (config.env_key_refused()) {
        return make_error("the update key from the environment isn't this program's update key");
    }
    const HttpAgent agent = build_update_http_agent(config, request.env, request.agent);
    const auto key = parse_update_public_key(config.verification_key());
    if (!key) {
        return make_error(key.error());
    }
    if (!request.item.ed_signature) {
        return make_error("the update isn't signed (no sparkle:edSignature), so it can't be trusted");
    }
    auto received = receive(request, agent);
    if (!received) {
        return make_error(received.error());
    }
    if (received->cancelled) {
        return std::optional<std::string>();
    }
    const std::string& bytes = received->bytes;
    // This has to stay ahead of the format tests, so that libarchive parses only bytes whose
    // signature matched.
    if (auto good = check_signature(*key, *request.item.ed_signature, bytes); !good) {
        return make_error(good.error());
    }

    // Declared outside the branches because `program` is only a view, into this string or into
    // `bytes`, and must stay valid until stage_update has written it.
    std::string unpacked;
    std::string_view program;
    if (is_elf(bytes)) {
        program = bytes;
    } else if (bytes.size() >= kGzipMagic.size() && bytes.starts_with(kGzipMagic)) {
        auto chosen = choose_archive_program(bytes);
        if (!chosen) {
            return make_error(chosen.error());
        }
        unpacked = std::move(chosen->content);
        program = unpacked;
    } else {
        return make_error("the update is neither an AppImage nor a .tar.gz");
    }
    auto staged = stage_update(request.install_path, program);
    if (!staged) {
        return make_error(staged.error());
    }
    return std::optional<std::string>(std::move(*staged));
}

} // namespace

const MonotonicClock& steady_monotonic_clock()
{
    static const SteadyClock clock;
    return clock;
}

Result<ArchiveProgram> choose_archive_program(std::string_view gzip_tar)
{
    const std::unique_ptr<archive, ArchiveFree> owner(archive_read_new());
    archive* a = owner.get();
    if (a == nullptr) {
        return make_error("couldn't read the update archive: out of memory");
    }
    // Only these two are enabled, so another compression or archive format ends in a read error.
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_memory(a, gzip_tar.data(), gzip_tar.size()) != ARCHIVE_OK) {
        return unreadable(a);
    }
    std::optional<ArchiveProgram> named;
    std::optional<ArchiveProgram> first;
    std::size_t candidates = 0;
    std::string content;
    for (;;) {
        archive_entry* entry = nullptr;
        const int header = archive_read_next_header(a, &entry);
        if (header == ARCHIVE_EOF) {
            break;
        }
        // libarchive's codes fall as they get worse: below ARCHIVE_WARN the entry can't be used,
        // while a mere warning still leaves a usable one.
        if (header < ARCHIVE_WARN) {
            return unreadable(a);
        }
        // A hard link can appear as a regular file though its content belongs to another entry, so
        // it is skipped along with folders and symbolic links.
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) {
            if (archive_read_data_skip(a) < ARCHIVE_WARN) {
                return unreadable(a);
            }
            continue;
        }
        const char* path = archive_entry_pathname(entry);
        std::string name = path != nullptr ? std::string(path) : std::string();
        // An earlier round may have moved this string out, and clearing brings it back to a known
        // state.
        content.clear();
        char block[32 * 1024];
        for (;;) {
            const la_ssize_t got = archive_read_data(a, block, sizeof block);
            if (got < 0) {
                if (got < ARCHIVE_WARN) {
                    return unreadable(a);
                }
                continue;
            }
            if (got == 0) {
                break;
            }
            content.append(block, static_cast<std::size_t>(got));
        }
        if (!is_elf(content)) {
            continue;
        }
        ++candidates;
        // Only the first named candidate, else the first one, can be chosen; the others are counted.
        if (!named && ends_with_appimage(name)) {
            named = ArchiveProgram{std::move(name), std::move(content)};
            // The fallback can no longer be chosen, so its memory is released.
            first.reset();
        } else if (!first && !named) {
            first = ArchiveProgram{std::move(name), std::move(content)};
        }
    }
    if (named) {
        return std::move(*named);
    }
    // With no named candidate, a single one is always in `first`. Two ELF files such as bin/app
    // and lib/x.so are ambiguous and give the error, unless a path ending in ".appimage" settled
    // it above.
    if (candidates == 1) {
        return std::move(*first);
    }
    return make_error("the update archive doesn't contain an AppImage");
}

std::string staged_update_path(const std::string& install_path)
{
    const Folder folder = folder_of(install_path);
    const std::string name = "." + file_name_of(install_path) + std::string(kStagedSuffix);
    // A bare target "app" gives ".app.orvelcast-new" without a "./", while "/opt/app" gives
    // "/opt/.app.orvelcast-new".
    return fs::path(install_path).parent_path().empty() ? name : (folder.path / name).string();
}

Result<std::string> stage_update(const std::string& install_path, std::string_view content)
{
    const Folder folder = folder_of(install_path);
    const std::string staged = staged_update_path(install_path);
    const std::string staged_name = fs::path(staged).filename().string();
    const auto failed = [&](int error) {
        return make_error(
            fmt::format("couldn't write the update to {}: {}", folder.text, system_text(error)));
    };
    // Must run before the new temporary is created, whose name would match too. It would also
    // delete one that another call is writing for the same target, so such calls mustn't overlap.
    remove_leftover_temporaries(folder.path, staged_name);

    // In the target's own folder, so the rename below stays on one file system. mkostemp writes
    // the real name over the X's in this string.
    std::string temporary = (folder.path / (staged_name + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return failed(errno);
    }
    int error = 0;
    // mkostemp creates the file readable and writable by its owner only, and a program needs the
    // execute bits. Each step runs only while `good` holds, and the comma expression saves errno
    // before yielding false, so the first failure is the one reported.
    bool good = ::fchmod(fd, 0755) == 0 || ((error = errno), false);
    good = good && write_all(fd, content, error);
    // Flushed before the rename; otherwise a crash could leave the final name on a file with
    // missing content.
    good = good && (::fsync(fd) == 0 || ((error = errno), false));
    // The descriptor is closed on every path, but its error counts only when nothing failed
    // earlier.
    if (::close(fd) != 0 && good) {
        good = false;
        error = errno;
    }
    // Replaces an earlier staged file in one step, so the name doesn't refer to a half-written
    // program.
    good = good && (::rename(temporary.c_str(), staged.c_str()) == 0 || ((error = errno), false));
    if (!good) {
        ::unlink(temporary.c_str());
        return failed(error);
    }
    // The rename is an entry in the folder, which needs its own flush to survive a crash. A folder
    // that can't be opened for this doesn't fail the staging.
    const int dir = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        const bool synced = ::fsync(dir) == 0;
        // Read before close, which may overwrite errno.
        error = errno;
        ::close(dir);
        if (!synced) {
            ::unlink(staged.c_str());
            return failed(error);
        }
    }
    return staged;
}

void install_update(const InstallRequest& request)
{
    const auto result = download_and_stage(request);
    // Empty both after a failure and after a cancel; `result` tells the two apart further down.
    const std::optional<std::string> staged = result ? *result : std::nullopt;
    if (staged && request.on_staged) {
        request.on_staged(*staged);
    }
    {
        // A cancel sets the flag under this lock, so a staged file is either recorded or removed.
        std::lock_guard lock(request.session->mutex);
        // Tested before the outcome is looked at, so a failure during a cancelled run is dropped
        // without a message.
        if (request.cancel_requested->load()) {
            if (staged) {
                ::unlink(staged->c_str());
            }
            return;
        }
        if (staged) {
            request.session->staged_path = *staged;
        }
    }
    // Posted after the lock is released, and after the path is stored, so whoever reacts to the
    // post can already find it in the session.
    if (staged) {
        request.window->post_ready_to_install();
        return;
    }
    if (!result) {
        request.err << "orvelcast: " << result.error() << '\n';
        request.window->post_install_error(result.error(), request.item.link.has_value());
    }
}

} // namespace qm::updater
