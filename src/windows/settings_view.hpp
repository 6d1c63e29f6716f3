// What the program's settings handlers use of the settings window, and its recording fake.
#pragma once

#include "state/settings_form.hpp"
#include "util/result.hpp"

#include <string>
#include <vector>

namespace qm::windows {

// The settings window's form, its pick lists and values, and its visibility. Thread-safe: no (UI thread).
class SettingsView
{
  public:
    // Virtual, so that an implementation can be deleted through a SettingsView pointer.
    virtual ~SettingsView() = default;

    virtual bool is_visible() const = 0;
    // A window that cannot be shown is reported in the result, so callers have to check it before
    // they treat the window as open.
    virtual Result<void> show_window() = 0;
    virtual void raise_window() = 0;
    virtual void hide_window() = 0;

    // Returns a copy; to change a field, a caller edits the copy and passes it back through
    // set_form.
    virtual SettingsForm form() const = 0;
    // Through the form's compare-and-notify rule (pending changes, form loaded).
    virtual void set_form(const SettingsForm& form) = 0;
    virtual bool form_loaded() const = 0;
    virtual void set_form_loaded(bool on) = 0;
    // Read-only here: through this interface the flag is raised by set_form, when a differing
    // record arrives while the form is loaded.
    virtual bool pending_changes() const = 0;

    virtual void set_interface_addresses(const std::vector<std::string>& addresses) = 0;
    virtual void set_interface_labels(const std::vector<std::string>& labels) = 0;
    virtual void set_audio_devices(const std::vector<std::string>& names) = 0;
    virtual void set_sample_rates(const std::vector<std::string>& rates) = 0;
    virtual void set_buffer_sizes(const std::vector<std::string>& sizes) = 0;
    virtual void set_midi_devices(const std::vector<std::string>& ports) = 0;
    virtual void set_midi_output_devices(const std::vector<std::string>& ports) = 0;
    virtual void set_audio_channel_count(int count) = 0;
    virtual void set_room_code(const std::string& code) = 0;
    virtual void set_app_version(const std::string& text) = 0;
    virtual int current_tab() const = 0;
    virtual void set_current_tab(int tab) = 0;
};

// Holds what the program wrote and records the order of the writes ("form", "sample_rates", "show",
// ...). The form follows the real window's rule: an equal record changes nothing.
class RecordingSettingsView final : public SettingsView
{
  public:
    bool visible = false;
    // Set by a test to make show_window return an error; `visible` then keeps its former value.
    bool show_fails = false;
    int raised = 0;
    // Starts as a default SettingsForm, so a first set_form with an equal default record leaves
    // `loaded` false.
    SettingsForm form_record;
    bool loaded = false;
    // Set by set_form and cleared by no method here; a test that needs it false again writes the
    // field itself.
    bool pending = false;
    std::vector<std::string> interface_addresses;
    std::vector<std::string> interface_labels;
    std::vector<std::string> audio_devices;
    std::vector<std::string> sample_rates;
    std::vector<std::string> buffer_sizes;
    std::vector<std::string> midi_devices;
    std::vector<std::string> midi_output_devices;
    int audio_channel_count = 0;
    std::string room_code;
    std::string app_version;
    int tab = 0;
    // One entry per recorded call in call order, including calls that change nothing.
    // set_current_tab adds no entry, so tab changes show up in `tab` alone.
    std::vector<std::string> writes;

    bool is_visible() const override { return visible; }
    Result<void> show_window() override
    {
        // Recorded before the failure check, so a failed attempt to show the window still appears
        // in the list.
        writes.emplace_back("show");
        if (show_fails) {
            return Error{"no display"};
        }
        visible = true;
        return {};
    }
    void raise_window() override
    {
        writes.emplace_back("raise");
        // Counts the calls and leaves `visible` alone, so raising a hidden window does not show
        // it.
        ++raised;
    }
    void hide_window() override
    {
        writes.emplace_back("hide");
        visible = false;
    }
    SettingsForm form() const override { return form_record; }
    void set_form(const SettingsForm& form) override
    {
        // The entry is added before the comparison, so a test sees that the program wrote the form
        // even when the record was equal.
        writes.emplace_back("form");
        if (form == form_record) {
            return;
        }
        // The conditional picks which flag to set. From a fresh view, a first differing record
        // sets `loaded` and leaves `pending` false; a second one finds `loaded` true and sets
        // `pending`.
        form_record = form;
        (loaded ? pending : loaded) = true;
    }
    bool form_loaded() const override { return loaded; }
    void set_form_loaded(bool on) override
    {
        // The value is part of the entry, so a test can check that the flag was lowered before a
        // fill and raised after it. An entry is added even when the flag already had that value.
        writes.emplace_back(on ? "form_loaded=true" : "form_loaded=false");
        loaded = on;
    }
    bool pending_changes() const override { return pending; }
    void set_interface_addresses(const std::vector<std::string>& v) override
    {
        record("interface_addresses", interface_addresses, v);
    }
    void set_interface_labels(const std::vector<std::string>& v) override
    {
        record("interface_labels", interface_labels, v);
    }
    void set_audio_devices(const std::vector<std::string>& v) override
    {
        record("audio_devices", audio_devices, v);
    }
    void set_sample_rates(const std::vector<std::string>& v) override
    {
        record("sample_rates", sample_rates, v);
    }
    void set_buffer_sizes(const std::vector<std::string>& v) override
    {
        record("buffer_sizes", buffer_sizes, v);
    }
    void set_midi_devices(const std::vector<std::string>& v) override
    {
        record("midi_devices", midi_devices, v);
    }
    void set_midi_output_devices(const std::vector<std::string>& v) override
    {
        record("midi_output_devices", midi_output_devices, v);
    }
    void set_audio_channel_count(int count) override
    {
        writes.emplace_back("audio_channel_count");
        audio_channel_count = count;
    }
    void set_room_code(const std::string& code) override
    {
        writes.emplace_back("room_code");
        room_code = code;
    }
    void set_app_version(const std::string& text) override
    {
        writes.emplace_back("app_version");
        app_version = text;
    }
    int current_tab() const override { return tab; }
    void set_current_tab(int t) override { tab = t; }

  private:
    // Shared by the list setters: notes the name, then replaces the whole list. The names passed
    // in equal the root property names the real window writes. T is deduced from both arguments,
    // so target and value must have the same type.
    template <class T> void record(const char* name, T& target, const T& value)
    {
        writes.emplace_back(name);
        target = value;
    }
};

} // namespace qm::windows
