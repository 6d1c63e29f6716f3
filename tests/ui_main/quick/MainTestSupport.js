// Helpers of the main window's QML tests: finding items, expected scale, raised window callbacks.
.pragma library
.import "../../support/quick/ItemTree.js" as ItemTree

// Depth-first search of the item tree by objectName.
function find(item, name) {
    return ItemTree.find(item, name);
}

function expected_scale(w, h) {
    return Math.max(Math.min(Math.min(w / 1200, h / 900), 1), 0.55);
}

const root_callbacks = [
    "export_project", "import_project", "stacked_layout_changed", "toggle_actions", "toggle_chat",
    "toggle_control", "open_cue_editor", "toggle_cue_list", "toggle_cue_display", "toggle_feedback",
    "toggle_midi_mapping", "toggle_monitor", "edit_global_script", "toggle_setlist", "open_settings",
    "toggle_timecode_b", "toggle_timecode_overlay",
];

// Records every root callback the content raises, as [name, arguments...] entries in `log`.
function watch(content, log) {
    for (const name of root_callbacks) {
        content[name].connect(function () {
            log.push([name].concat(Array.prototype.slice.call(arguments)));
        });
    }
}

function names(log) {
    return log.map(entry => entry[0]);
}

// The item's rectangle in `ancestor`'s coordinates, as [x, y, width, height].
function rect_in(item, ancestor) {
    const at = item.mapToItem(ancestor, 0, 0);
    return [at.x, at.y, item.width, item.height];
}
