// The update window's page changes.
#include "updater/ui/updater_window.hpp"

namespace qm::updater::ui {

std::pair<int, int> page_size(int page)
{
    if (page == kPageUpdateAvailable) {
        return {680, 500};
    }
    if (page == kPageError) {
        return {540, 210};
    }
    return {540, 170};
}

std::string error_sentence(std::string_view message)
{
    std::string sentence(message);
    if (!sentence.empty() && sentence.front() >= 'a' && sentence.front() <= 'z') {
        sentence.front() = static_cast<char>(sentence.front() - 'a' + 'A');
    }
    if (sentence.empty() || sentence.back() != '.') {
        sentence.push_back('.');
    }
    return sentence;
}

void set_page(UpdaterWindow& window, int page)
{
    window.set_page(page);
    const auto [width, height] = page_size(page);
    window.resize(width, height);
}

void show_error(UpdaterWindow& window, std::string_view message, bool has_download_page)
{
    window.set_error_message(QString::fromStdString(error_sentence(message)));
    window.set_has_download_page(has_download_page);
    set_page(window, kPageError);
    (void)window.show();
}

} // namespace qm::updater::ui
