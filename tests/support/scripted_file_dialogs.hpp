// A scripted stand-in for the file dialogs: each dialog takes the next prepared answer (none left:
// cancelled) at once, and every dialog and box shown is recorded.
#pragma once

#include "project/file_dialogs.hpp"

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm::test {

class ScriptedFileDialogs final : public project::FileDialogs
{
  public:
    struct Shown
    {
        std::string kind; // "open", "save" or "message"
        project::FileDialogRequest request;
        std::string title;
        std::string text;
    };

    void open_file(const project::FileDialogRequest& request, project::FileChosen done) override
    {
        shown.push_back({"open", request, {}, {}});
        done(next());
    }
    void save_file(const project::FileDialogRequest& request, project::FileChosen done) override
    {
        shown.push_back({"save", request, {}, {}});
        done(next());
    }
    void message_box(const std::string& title, const std::string& text, std::function<void()> done) override
    {
        shown.push_back({"message", {}, title, text});
        done();
    }
    std::filesystem::path documents_folder() const override { return documents; }

    std::size_t count(const std::string& kind) const
    {
        std::size_t n = 0;
        for (const auto& s : shown) {
            n += s.kind == kind ? 1 : 0;
        }
        return n;
    }

    std::deque<std::optional<std::filesystem::path>> answers; // std::nullopt: the user cancels
    std::vector<Shown> shown;
    std::filesystem::path documents = "/home/u/Documents";

  private:
    std::optional<std::filesystem::path> next()
    {
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace qm::test
