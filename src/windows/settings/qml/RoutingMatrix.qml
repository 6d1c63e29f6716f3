// RoutingMatrix: which output channels carry LTC A, LTC B and the metronome. A header of channel labels
// and three rows of cells, one column per channel; a cell shows and flips one bit of its row's mask.
import QtQuick
import Quillmarsh.Ui
import Quillmarsh.Settings

Rectangle {
    id: matrix
    objectName: "RoutingMatrix"

    // The masks' 32 bits as signed ints (all bits set is -1); bit i is the channel labelled i + 1.
    property int ltc_channel_mask: 2147483647
    property int ltc_b_channel_mask: 0
    property int metro_channel_mask: 2147483647
    property int channel_count: 2
    // Writes one mask. A host that keeps the masks in a record replaces this with its own edit of the
    // record and binds the masks to it, so that the cells follow the record.
    property var write_mask: function (name, value) {
        matrix[name] = value;
    }

    // An unchanged count leaves the repeaters' models alone, so nothing is rebuilt.
    readonly property int column_count: channel_count > 0 ? channel_count : 0
    readonly property alias header_row: header

    // A mask has 32 bits: channels from the 33rd on share bit (i mod 32), as the output mixer reads them.
    function bit_is_set(mask, channel) {
        return ((mask >> (channel % 32)) & 1) === 1;
    }

    function flipped(mask, channel) {
        return mask ^ (1 << (channel % 32));
    }

    function flip(name, channel) {
        const write = matrix.write_mask;
        write(name, flipped(matrix[name], channel));
    }

    color: "#1e1e1e"
    border.width: 0
    radius: 0
    Box.min_width: 8 + Math.max(82, header.minimum_width)
    Box.preferred_width: 8 + Math.max(82, header.minimum_width)
    Box.min_height: 150
    Box.preferred_height: 150
    Box.max_height: 150

    // One channel label: "Ch " and the channel number, centred in the place the header gives it.
    component ChannelLabel: Item {
        id: channel_label
        required property int index
        readonly property real text_width: Math.max(0, Math.ceil(label_text.implicitWidth))
        readonly property real text_height: Math.max(0, Math.ceil(label_text.implicitHeight))
        objectName: "AudioPagePartA"
        height: 28

        Text {
            id: label_text
            objectName: "channel_label"
            x: (channel_label.width - width) / 2
            y: (28 - height) / 2
            width: channel_label.text_width
            height: channel_label.text_height
            text: "Ch " + (channel_label.index + 1)
            font.pixelSize: 12
            color: "#b4b4b4"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // A source row: its label box and the area its cells divide into equal columns.
    component SourceRow: BoxRow {
        id: source_row

        property string label
        property string mask_name
        property string part_name
        property int mask
        readonly property alias cells: cell_repeater
        readonly property alias cell_area: area

        spacing: 2
        Box.min_height: 36
        Box.preferred_height: 36
        Box.max_height: 36

        Item {
            objectName: "label_box"
            Box.min_width: 80
            Box.preferred_width: 0
            Box.max_width: 80
            Box.stretch: 1
            Box.min_height: 36
            Box.max_height: 36

            Text {
                objectName: "row_label"
                x: 4
                y: (36 - height) / 2
                width: Math.ceil(implicitWidth)
                height: Math.ceil(implicitHeight)
                text: source_row.label
                font.pixelSize: 14
                color: "#c8c8c8"
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Item {
            id: area
            objectName: "cell_area"
            Box.min_width: 0
            Box.preferred_width: 0
            Box.stretch: 1

            // Cell i fills column i of N equal columns of the area but for a 2 px gap at its left edge.
            // The cells are placed in one pass when they are made and when the area changes size, rather
            // than by bindings of their own, so that many channels are quick to build.
            function place_cells() {
                const count = cell_repeater.count;
                const column = width / count;
                for (let i = 0; i < count; ++i) {
                    const cell = cell_repeater.itemAt(i);
                    cell.x = i * column + 2;
                    cell.y = (height - 36) / 2;
                    cell.width = column - 2;
                }
            }

            onWidthChanged: place_cells()
            onHeightChanged: place_cells()

            Repeater {
                id: cell_repeater
                model: matrix.column_count // qmllint disable unqualified
                onCountChanged: area.place_cells()
                delegate: RoutingCell {
                    required property int index
                    objectName: source_row.part_name // qmllint disable unqualified
                    height: 36
                    is_on: matrix.bit_is_set(source_row.mask, index) // qmllint disable unqualified
                    onClicked: matrix.flip(source_row.mask_name, index) // qmllint disable unqualified
                }
            }
        }
    }

    BoxColumn {
        objectName: "matrix_rows"
        anchors.fill: parent
        padding: 4
        spacing: 2
        alignment: BoxLayout.Start
        cross_alignment: BoxLayout.Start

        // The corner cell and the channel labels, placed as a box row with spacing 2 would place them:
        // the corner 80 wide, then each label as wide as its text plus an equal share of the width left
        // over. The labels are placed in one pass once the repeater has made them all, so that a new
        // channel count costs one layout rather than one per label added.
        Item {
            id: header
            objectName: "header_row"

            // The widths of the labels' texts, read once the repeater has made them all.
            readonly property var text_widths: {
                const widths = [];
                for (let i = 0; i < channel_labels.count; ++i) {
                    const label = channel_labels.itemAt(i);
                    widths.push(label ? label.text_width : 0);
                }
                return widths;
            }
            // What the row asks for: the corner, then every label's text with the 2 px before it.
            readonly property real minimum_width: text_widths.reduce((sum, w) => sum + 2 + w, 80)

            function place_labels() {
                const count = text_widths.length;
                const extra = width - minimum_width;
                const share = count > 0 && extra > 1e-9 ? extra / count : 0;
                let position = 82;
                for (let i = 0; i < count; ++i) {
                    const label = channel_labels.itemAt(i);
                    const size = text_widths[i] + share;
                    if (label) {
                        label.x = position;
                        label.width = size;
                    }
                    position += size + 2;
                }
            }

            onWidthChanged: place_labels()
            onText_widthsChanged: place_labels()

            Box.min_height: 28
            Box.preferred_height: 28
            Box.max_height: 28

            Item {
                objectName: "corner_cell"
                x: 0
                y: 0
                width: 80
                height: 28
            }

            Repeater {
                id: channel_labels
                objectName: "channel_labels"
                model: matrix.column_count
                delegate: ChannelLabel {}
            }
        }

        SourceRow {
            objectName: "ltc_a_row"
            label: "LTC A"
            mask_name: "ltc_channel_mask"
            mask: matrix.ltc_channel_mask
            part_name: "AudioPagePartB"
        }

        SourceRow {
            objectName: "ltc_b_row"
            label: "LTC B"
            mask_name: "ltc_b_channel_mask"
            mask: matrix.ltc_b_channel_mask
            part_name: "AudioPagePartC"
        }

        SourceRow {
            objectName: "metro_row"
            label: "Metro"
            mask_name: "metro_channel_mask"
            mask: matrix.metro_channel_mask
            part_name: "AudioPagePartD"
        }
    }
}
