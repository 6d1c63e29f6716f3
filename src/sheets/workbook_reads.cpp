// Shared reads of a workbook file: one parsed result per path and file identity while a share is held.
#include "sheets/workbook_reads.hpp"

#include "sheets/file_access.hpp"

#include <atomic>
#include <map>
#include <optional>

namespace qm::sheets {

namespace {

// Counts the open shares of each path and keeps the parsed workbook, or its read error, until the
// last share ends. share_workbook_reads raises the count and hands out a Hold whose destructor
// lowers it; read_shared_workbook fills the entry and serves it again while the file's identity
// matches. One table mutex guards the entries and is not held while a file is parsed; a read takes
// the per-path file lock before it.
struct SharedRead
{
    std::size_t holds = 0;
    std::optional<FileIdentity> identity; // of the file `result` was read from; none: nothing kept
    std::optional<Result<std::shared_ptr<const Workbook>>> result;
};

struct Table
{
    std::mutex mutex;
    std::map<std::string, SharedRead> reads;
};

Table& table()
{
    static Table shared;
    return shared;
}

std::atomic<std::uint64_t> parses{0};

// Ends one share of a path; the last one drops what was kept.
class Hold
{
  public:
    // The share must already be counted in the table: the constructor adds nothing, so a Hold made
    // without that count would end someone else's share.
    explicit Hold(std::string key) : key_(std::move(key)) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold()
    {
        std::optional<Result<std::shared_ptr<const Workbook>>> dropped; // freed outside the lock
        const std::lock_guard lock(table().mutex);
        const auto found = table().reads.find(key_);
        // With two shares, the first release takes holds from 2 to 1 and keeps the result; the
        // second reaches 0 and erases the entry.
        if (found != table().reads.end() && --found->second.holds == 0) {
            dropped = std::move(found->second.result);
            table().reads.erase(found);
        }
    }

  private:
    std::string key_;
};

Result<std::shared_ptr<const Workbook>> shared_result(Result<Workbook> book)
{
    if (!book) {
        return make_error(book.error());
    }
    return std::shared_ptr<const Workbook>(std::make_shared<Workbook>(std::move(*book)));
}

} // namespace

void count_workbook_parse()
{
    parses.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t workbook_parse_count()
{
    return parses.load(std::memory_order_relaxed);
}

void forget_shared_read(const std::filesystem::path& path)
{
    const std::string key = path_key(path);
    std::optional<Result<std::shared_ptr<const Workbook>>> dropped;
    const std::lock_guard lock(table().mutex);
    if (const auto found = table().reads.find(key); found != table().reads.end()) {
        dropped = std::move(found->second.result);
        // The entry itself stays, since its holds still count; the next read finds no result and
        // parses again.
        found->second.result.reset();
        found->second.identity.reset();
    }
}

std::shared_ptr<void> share_workbook_reads(const std::filesystem::path& path)
{
    std::string key = path_key(path);
    {
        const std::lock_guard lock(table().mutex);
        ++table().reads[key].holds;
    }
    return std::make_shared<Hold>(std::move(key));
}

Result<std::shared_ptr<const Workbook>> read_shared_workbook(const std::filesystem::path& path,
                                                             MissingFile missing)
{
    const std::string key = path_key(path);
    // Serialised with the file's writers and other shared reads: two readers never both parse it.
    const std::lock_guard file_lock(lock_for(path));
    bool shared = false;
    {
        const std::lock_guard lock(table().mutex);
        if (const auto found = table().reads.find(key); found != table().reads.end()) {
            shared = true;
            const SharedRead& read = found->second;
            if (read.result && read.identity && read.identity == file_identity(path)) {
                return *read.result;
            }
        }
    }
    std::optional<FileIdentity> identity;
    auto result = shared_result(read_workbook_identified(path, missing, identity));
    if (shared && identity) {
        const std::lock_guard lock(table().mutex);
        // Looked up again because the mutex was free during the parse: the last Hold may have
        // erased the entry, and then the result goes to the caller alone.
        if (const auto found = table().reads.find(key); found != table().reads.end()) {
            found->second.identity = identity;
            found->second.result = result;
        }
    }
    return result;
}

} // namespace qm::sheets
