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

            Repeater {
                id: cell_repeater
                model: matrix.column_count // qmllint disable unqualified
                delegate: RoutingCell {
                    required property int index
                    objectName: source_row.part_name // qmllint disable unqualified
                    x: index * (area.width / matrix.column_count) + 2 // qmllint disable unqualified
                    y: (area.height - 36) / 2 // qmllint disable unqualified
                    width: area.width / matrix.column_count - 2 // qmllint disable unqualified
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

        BoxRow {
            id: header
            objectName: "header_row"
            spacing: 2
            Box.min_height: 28
            Box.preferred_height: 28
            Box.max_height: 28

            Item {
                objectName: "corner_cell"
                Box.min_width: 80
                Box.preferred_width: 0
                Box.max_width: 80
                Box.stretch: 1
                Box.min_height: 28
                Box.max_height: 28
            }

            // Not laid out itself: only the labels it makes are.
            Repeater {
                objectName: "channel_labels"
                visible: false
                model: matrix.column_count
                delegate: Item {
                    id: channel_label
                    required property int index
                    readonly property real text_width: Math.max(0, Math.ceil(label_text.implicitWidth))
                    readonly property real text_height: Math.max(0, Math.ceil(label_text.implicitHeight))
                    objectName: "AudioPagePartA"
                    Box.min_width: text_width
                    Box.preferred_width: text_width
                    Box.stretch: 1
                    Box.min_height: 28
                    Box.preferred_height: text_height
                    Box.max_height: 28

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
