// Helpers of the settings window tests: finding items, filling the form as the program does.
.pragma library
.import "../../support/quick/ItemTree.js" as ItemTree

// One field of the form map of a settings form holder.
function field(holder, name) {
    return holder.form[name];
}

// Depth-first search of the item tree by objectName.
function find(item, name) {
    return ItemTree.find(item, name);
}

// The pages that exist in the container's nine slots, as [index, page] pairs.
function pages(tabs) {
    const present = [];
    for (let k = 0; k < 9; ++k) {
        const slot = find(tabs, "page_slot_" + k);
        if (slot && slot.item)
            present.push([k, slot.item]);
    }
    return present;
}

// The program's fill when it opens the window: clears form_loaded, then writes the whole form.
function fill(form_holder, values) {
    form_holder.form_loaded = false;
    const record = form_holder.form;
    for (const key in values)
        record[key] = values[key];
    form_holder.form = record;
}

// The tab table: button label, the index it selects, the page it shows.
const tab_table = [
    ["Main", 0, "SettingsMainPage"],
    ["Audio", 1, "SettingsAudioPage"],
    ["Midi", 2, "SettingsMidiPage"],
    ["OSC", 3, "SettingsOscPage"],
    ["DMX", 6, "SettingsDmxPage"],
    ["NDI", 4, "SettingsNdiPage"],
    ["Link/TCNet", 5, "SettingsLinkPage"],
    ["Web", 7, "SettingsWebPage"],
    ["Look/Feel", 8, "SettingsLookFeelPage"],
];
