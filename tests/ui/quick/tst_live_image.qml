// LiveImage: draws the image row the renderer writes, and redraws when a new frame arrives.
import QtQuick
import QtTest
import Quillmarsh.Ui

TestCase {
    name: "LiveImage"
    visible: true
    width: 200
    height: 100
    when: windowShown

    LiveImage {
        id: waveform
        width: 100
        height: 50
        image: WindowGlobals.app_bridge.decks[0].waveform_image
    }

    function test_new_frames_reach_the_screen() {
        verify(test_images.set_waveform(0, 64, 16, "red")); // qmllint disable unqualified
        compare(waveform.image_count, 1);
        waitForRendering(waveform);
        let frame = grabImage(waveform);
        compare(frame.pixel(50, 25), Qt.rgba(1, 0, 0, 1));

        verify(test_images.set_waveform(0, 64, 16, "blue"));
        compare(waveform.image_count, 2);
        waitForRendering(waveform);
        frame = grabImage(waveform);
        compare(frame.pixel(10, 10), Qt.rgba(0, 0, 1, 1));
    }

    function test_other_rows_do_not_touch_the_item() {
        const before = waveform.image_count;
        verify(test_images.set_waveform(3, 8, 8, "green")); // qmllint disable unqualified
        compare(waveform.image_count, before);
    }
}
