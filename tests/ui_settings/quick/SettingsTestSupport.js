// Helpers of the settings window tests: finding items, filling the form as the program does.
.pragma library

// Depth-first search of the item tree (Loader items and Repeater rows included) by objectName.
function find(item, name) {
    if (!item)
        return null;
    if (item.objectName === name)
        return item;
    const children = item.children;
    for (let i = 0; i < children.length; ++i) {
        const found = find(children[i], name);
        if (found)
            return found;
    }
    return null;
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
