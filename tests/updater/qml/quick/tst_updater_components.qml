// The update window's components on their own: the text blocks' wrapped heights, the notes box's text,
// wrapping and scroll bars, and the icon box's two children.
import QtQuick
import QtTest
import QtQuick.Controls.Basic
import Quillmarsh.Ui
import Quillmarsh.Updater

TestCase {
    id: test_case
    name: "UpdaterComponents"
    width: 600
    height: 400
    visible: true
    when: windowShown

    Component {
        id: column_component
        BoxColumn {
            property alias heading: heading
            property alias message: message
            width: 300
            height: 300
            spacing: 10
            HeadingText {
                id: heading
                text: "A heading"
            }
            MessageText {
                id: message
                text: "A message"
            }
            Item {
                Box.stretch: 1
            }
        }
    }

    Component {
        id: notes_component
        ReleaseNotesBox {
            width: 300
            height: 150
        }
    }

    Component {
        id: icon_component
        AppIconBox {}
    }

    function find(item, name) {
        if (item.objectName === name)
            return item;
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], name);
            if (found)
                return found;
        }
        return null;
    }

    function test_text_blocks_wrap_and_push_the_next_block_down() {
        const column = createTemporaryObject(column_component, test_case);
        verify(column);
        waitForRendering(column);
        const one_line = column.heading.height;
        compare(column.heading.font.pixelSize, 15);
        compare(column.heading.font.bold, true);
        compare(column.message.y, one_line + 10);
        column.heading.text = "A heading long enough to wrap onto more than one line at this width of the column";
        waitForRendering(column);
        verify(column.heading.lineCount > 1);
        verify(column.heading.height > one_line);
        compare(column.heading.height, Math.ceil(column.heading.height));
        compare(column.message.y, column.heading.height + 10);
        compare(column.heading.textFormat, Text.PlainText);
        compare(column.message.textFormat, Text.PlainText);
        compare(column.heading.color, Qt.color("#FFFFFFFF"));
        compare(column.message.color, Qt.color("#FFFFFFFF"));
    }

    function test_notes_box_text_wrap_and_bars() {
        const box = createTemporaryObject(notes_component, test_case);
        verify(box);
        waitForRendering(box);
        const text = find(box, "notes_text");
        const view = find(box, "notes_view");
        compare(text.text, "No release notes.");
        compare(text.x, 12);
        compare(text.y, 12);
        compare(text.width, 300 - 24);
        compare(view.ScrollBar.vertical.size, 1);
        box.notes = "   ";
        compare(text.text, "   ");
        let lines = "";
        for (let i = 0; i < 200; ++i)
            lines += "Line " + i + " of the notes\n";
        box.notes = lines;
        waitForRendering(box);
        verify(view.ScrollBar.vertical.size < 1);
        compare(view.contentWidth, view.availableWidth);
        compare(view.contentHeight, text.height + 24);
        const wide = text.lineCount;
        box.notes = "A line long enough to wrap at word boundaries once the box is made narrower than it";
        waitForRendering(box);
        const before = text.lineCount;
        box.width = 150;
        waitForRendering(box);
        verify(text.lineCount > before);
        compare(text.width, 150 - 24);
        verify(wide > 1);
    }

    function test_icon_box_children_follow_has_icon() {
        const box = createTemporaryObject(icon_component, test_case);
        verify(box);
        waitForRendering(box);
        const placeholder = find(box, "icon_placeholder");
        const image = find(box, "icon_image");
        verify(placeholder.item !== null);
        compare(image.item, null);
        compare(placeholder.item.color, Qt.color("#FF2F80E4"));
        compare(placeholder.item.radius, 14);
        const arrow = find(placeholder.item, "placeholder_arrow");
        compare(arrow.x, (64 - arrow.width) / 2);
        compare(arrow.y, (64 - arrow.height) / 2);
        box.has_icon = true;
        waitForRendering(box);
        compare(placeholder.item, null);
        verify(image.item !== null);
        compare(image.item.width, 64);
        compare(image.item.height, 64);
    }
}
