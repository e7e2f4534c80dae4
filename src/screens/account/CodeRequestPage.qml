import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The first step of registration and of a password reset. All logic is in CodeRequestPageState.
AppPageScaffold {
    id: page

    // Made from the page's arguments by its route's state factory; the view owns it.
    required property CodeRequestPageState pageState

    readonly property CodeRequestPageState request: pageState
    readonly property string purpose: request ? request.purpose : "register"
    readonly property string contactType: request ? request.contactType : "email"

    // The body carries the title; the bar shows the brand icon.

    Component.onCompleted: if (request) request.start()
    Component.onDestruction: if (request) request.dispose()

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 12

            FutureAssetImage {
                objectName: "pageLogo"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                Layout.preferredHeight: found ? 153 : 0
                Layout.preferredWidth: page.width - 60
                assetTemplate: "assets/images/alias/{{source}}/logo{{lang}}.png"
                centresInk: true
            }

            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                horizontalAlignment: Text.AlignHCenter
                text: Texts.trFirstOf(["code_" + page.contactType + "_" + page.purpose + "_title",
                                       "code_" + page.purpose + "_title",
                                       page.contactType + "_" + page.purpose + "_title", page.purpose + "_title"],
                                      Texts.revision)
                font.pixelSize: 26
                font.bold: true
                color: Theme.textColor
                wrapMode: Text.Wrap
            }

            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                text: page.contactType === "username"
                      ? Texts.trFirstOf(["username_title", "username"], Texts.revision)
                      : Texts.trFirstOf([page.contactType + (page.contactType === "phone" ? "_number"
                                                             : page.purpose === "pass_set" ? "_or_phone" : ""),
                                         page.contactType], Texts.revision)
                font.pixelSize: 18
                font.bold: true
                color: Theme.textColor
                wrapMode: Text.Wrap
            }

            EmailField {
                objectName: "codeEmailField"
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
                objectName: "codePhoneField"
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
                    text: Texts.tr("create_username_option", Texts.revision)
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
                Text {
                    Layout.fillWidth: true
                    visible: page.request !== null && page.request.suggestionIndex < 0
                    text: Texts.tr("valid_username_req_title", Texts.revision)
                    font.pixelSize: 12
                    font.bold: true
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                }
            }

            PillButton {
                objectName: "codeRequestButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                Layout.maximumWidth: page.width - 60
                label: Texts.tr(page.request ? page.request.submitLabelKey : "code_send", Texts.revision)
                busyProgress: page.request && page.request.busy ? 1 : 0
                onClicked: if (page.request) page.request.submit()
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                spacing: 8
                Rectangle { Layout.fillWidth: true; height: 1; color: Theme.textColor; opacity: 0.3 }
                Rectangle {
                    implicitWidth: orLabel.implicitWidth + 16
                    implicitHeight: orLabel.implicitHeight + 6
                    radius: height / 2
                    color: "transparent"
                    border.color: Theme.textColor
                    opacity: 0.8
                    Text {
                        id: orLabel
                        anchors.centerIn: parent
                        text: Texts.tr("connect_or_label", Texts.revision)
                        color: Theme.textColor
                    }
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: Theme.textColor; opacity: 0.3 }
            }

            Repeater {
                model: page.request ? page.request.contactTypes : []
                ThemedButton {
                    required property string modelData
                    objectName: "contactType_" + modelData
                    visible: modelData !== page.contactType
                    Layout.fillWidth: true
                    Layout.leftMargin: 30
                    Layout.rightMargin: 30
                    Layout.topMargin: 15
                    styleName: "outlinedPill"
                    labelSize: 16
                    text: Texts.trFirstOf(["code_" + modelData + "_" + page.purpose + "_button",
                                           modelData + "_" + page.purpose + "_button"], Texts.revision)
                    onClicked: if (page.request) page.request.contactType = modelData
                }
            }

            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                Layout.topMargin: 12
                Layout.bottomMargin: 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.StyledText
                color: Theme.textColor
                linkColor: Theme.pageAccentColor
                text: Texts.tr("has_account", Texts.revision)
                      + "<a href=\"login\"><u>" + Texts.tr("login", Texts.revision) + "</u></a>"
                activeFocusOnTab: true
                Accessible.role: Accessible.Link
                Accessible.name: Texts.tr("login", Texts.revision)
                Keys.onReturnPressed: linkActivated("login")
                Keys.onSpacePressed: linkActivated("login")
                onLinkActivated: if (page.request) page.request.openLogin()
            }
        }
    }
}
