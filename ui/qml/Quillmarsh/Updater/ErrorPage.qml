// Page 5: the check, the download or the install failed, perhaps with a way to the download page.
import QtQuick

ResultPage {
    heading: "Update error"
    message: dialog.error_message
    offers_download_page: dialog.has_download_page
}
