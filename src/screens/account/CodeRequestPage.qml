import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The first step of registration and of a password reset. All logic is in CodeRequestPageState.
AppPageScaffold {
    id: page

    property string routeName: ""
    property var routeArguments: ({})

    property CodeRequestPageState request: Pages.codeRequestPage(page, routeArguments)
    readonly property string purpose: request ? request.purpose : "register"
    readonly property string contactType: request ? request.contactType : "email"

    titleText: Texts.trFirstOf([purpose + "_title", "code_title"], Texts.revision)

    Component.onCompleted: if (request) request.start()
    Component.onDestruction: if (request) request.dispose()

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 12

            Text {
                Layout.fillWidth: true
                Layout.margins: 30
                Layout.bottomMargin: 0
                horizontalAlignment: Text.AlignHCenter
                text: Texts.trFirstOf([page.contactType + "_" + page.purpose + "_title", page.purpose + "_title"], Texts.revision)
                font.pixelSize: 26
                font.bold: true
                color: Theme.textColor
                wrapMode: Text.Wrap
            }

            TabBar {
                id: kinds
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                visible: page.request !== null && page.request.contactTypes.length > 1
                Repeater {
                    model: page.request ? page.request.contactTypes : []
                    TabButton {
                        required property string modelData
                        text: Texts.tr(modelData, Texts.revision)
                        checked: page.contactType === modelData
                        onClicked: if (page.request) page.request.contactType = modelData
                    }
                }
            }

            EmailField {
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                visible: page.contactType === "email"
                hint: Texts.trFirstOf(["placeholder_email_" + page.purpose, "placeholder_email"], Texts.revision)
                text: page.request ? page.request.email : ""
                onEdited: (value) => { if (page.request) page.request.email = value; }
                onSubmitted: if (page.request) page.request.submit()
            }

            PhoneField {
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                visible: page.contactType === "phone"
                language: LocaleModel.language
                hint: Texts.trFirstOf(["placeholder_phone_" + page.purpose, "placeholder_phone"], Texts.revision)
                onValueEdited: (value) => { if (page.request) page.request.phone = value; }
                onSubmitted: if (page.request) page.request.submit()
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                visible: page.contactType === "username"
                Repeater {
                    model: page.request ? page.request.suggestions : []
                    RadioButton {
                        required property string modelData
                        required property int index
                        text: modelData
                        checked: page.request && page.request.suggestionIndex === index
                        onClicked: page.request.suggestionIndex = index
                    }
                }
                RadioButton {
                    id: custom
                    visible: page.request !== null && page.request.suggestions.length > 0
                    text: Texts.tr("username_custom", Texts.revision)
                    checked: page.request !== null && page.request.suggestionIndex < 0
                    onClicked: page.request.suggestionIndex = -1
                }
                UsernameField {
                    Layout.fillWidth: true
                    visible: page.request !== null && page.request.suggestionIndex < 0
                    hint: Texts.tr("placeholder_username", Texts.revision)
                    text: page.request ? page.request.username : ""
                    onEdited: (value) => { if (page.request) page.request.username = value; }
                    onSubmitted: if (page.request) page.request.submit()
                }
            }

            PillButton {
                objectName: "codeRequestButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                Layout.bottomMargin: 24
                Layout.maximumWidth: page.width - 60
                label: Texts.tr("next_step", Texts.revision)
                busyProgress: page.request && page.request.busy ? 1 : 0
                onClicked: if (page.request) page.request.submit()
            }
        }
    }
}
