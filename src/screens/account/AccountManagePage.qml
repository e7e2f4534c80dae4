import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The account's e-mail, phone and password, each changed in place. All logic is in
// AccountManagePageState and its sections.
AppPageScaffold {
    id: page

    // Made by its route's state factory; the view owns it.
    required property AccountManagePageState pageState

    readonly property AccountManagePageState manage: pageState

    titleText: Texts.tr("account_manage_title", Texts.revision)
    initialFocus: emailSection.toggleButton

    Component.onCompleted: if (manage) manage.start()
    Component.onDestruction: if (manage) manage.dispose()

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            objectName: "accountSections"
            width: scroll.availableWidth - 48
            x: 24
            spacing: 30

            ContactSection {
                id: emailSection
                objectName: "emailSection"
                Layout.fillWidth: true
                Layout.topMargin: 16
                contact: page.manage ? page.manage.email : null
            }
            ContactSection {
                objectName: "phoneSection"
                Layout.fillWidth: true
                contact: page.manage ? page.manage.phone : null
            }
            PasswordSection {
                objectName: "passwordSection"
                Layout.fillWidth: true
                Layout.bottomMargin: 20
                password: page.manage ? page.manage.password : null
            }
        }
    }
}
