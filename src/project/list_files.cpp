// File extensions and whole-file reads of the list imports.
#include "project/list_files.hpp"

#include "msgpack/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

namespace qm::project {

std::optional<std::string> file_extension(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") {
        return std::nullopt;
    }
    std::string extension = name.substr(dot + 1);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(extension.data()), extension.size());
    if (msgpack::find_utf8_fault(bytes)) {
        return std::nullopt;
    }
    return extension;
}

Result<std::string> read_list_file(const std::filesystem::path& path, std::size_t max_bytes)
{
    const auto too_large = [&] {
        return make_error("File larger than " + std::to_string(max_bytes) + " bytes");
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return make_error(std::strerror(errno));
    }
    std::string bytes;
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return make_error(std::strerror(EISDIR));
    }
    if (st.st_size > 0) {
        if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
            ::close(fd);
            return too_large();
        }
        bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            return make_error(std::strerror(error));
        }
        if (got == 0) {
            break;
        }
        if (static_cast<std::size_t>(got) > max_bytes - bytes.size()) {
            ::close(fd);
            return too_large();
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

std::uint32_t data_start_row(const sheets::Sheet& sheet)
{
    const sheets::Cell* a1 = sheet.find(0, 0);
    return a1 != nullptr && a1->kind == sheets::CellKind::kText && a1->text == "Track" ? 1 : 0;
}

} // namespace qm::project
