import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The second step: code, password and, for a new account, referral and newsletter.
// All logic is in RegisterPageState.
AppPageScaffold {
    id: page

    // Made from the page's arguments by its route's state factory; the view owns it.
    required property RegisterPageState pageState

    readonly property RegisterPageState form: pageState
    readonly property string purpose: form ? form.purpose : "register"
    readonly property string contactType: form ? form.contactType : "email"

    // The body carries the title; the bar shows the brand icon.

    Component.onCompleted: if (form) form.start()
    Component.onDestruction: if (form) form.dispose()

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 10

            FutureAssetImage {
                objectName: "pageLogo"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                Layout.preferredHeight: found ? 100 : 0
                Layout.preferredWidth: page.width - 60
                assetTemplate: "assets/images/alias/{{source}}/logo{{lang}}.png"
                centresInk: true
            }

            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                horizontalAlignment: Text.AlignHCenter
                text: Texts.trFirstOf([page.contactType + "_" + page.purpose + "_title", page.purpose + "_title"], Texts.revision)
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

            // The contact chosen on the code request page, shown in its field and not editable.
            EmailField {
                objectName: "registerEmailField"
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                visible: page.contactType === "email"
                readOnly: true
                dimmed: true
                hint: Texts.trFirstOf(["placeholder_email" + (page.purpose === "pass_set" ? "_or_phone" : "") + "_" + page.purpose,
                                       "placeholder_email" + (page.purpose === "pass_set" ? "_or_phone" : ""),
                                       "placeholder_email"], Texts.revision)
                text: page.form ? page.form.email : ""
                onSubmitted: passwordField.forceActiveFocus()
            }
            PhoneField {
                objectName: "registerPhoneField"
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                visible: page.contactType === "phone"
                enabled: false
                language: LocaleModel.language
                hint: Texts.trFirstOf(["placeholder_phone_" + page.purpose, "placeholder_phone"], Texts.revision)
                isoCode: page.form && page.form.phone.isoCode ? page.form.phone.isoCode : "CN"
                national: page.form && page.form.phone.phone && page.form.phone.dialCode
                          && page.form.phone.phone.startsWith(page.form.phone.dialCode)
                          ? page.form.phone.phone.substring(page.form.phone.dialCode.length) : ""
            }
            UsernameField {
                objectName: "registerUsernameField"
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                visible: page.contactType === "username"
                readOnly: true
                text: page.form ? page.form.username : ""
                onCopied: if (page.form) SnackBar.show(page.form.copiedNotice())
                onSubmitted: if (page.form) page.form.submit()
            }

            Text {
                Layout.leftMargin: 30
                text: Texts.tr("password", Texts.revision)
                font.pixelSize: 18
                font.bold: true
                color: Theme.textColor
            }
            PasswordField {
                id: passwordField
                objectName: "registerPasswordField"
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                text: page.form ? page.form.password : ""
                shown: page.form ? page.form.passwordVisible : false
                onTextEdited: if (page.form) page.form.password = text
                onToggled: if (page.form) page.form.togglePasswordVisible()
                onSubmitted: codeRow.forceActiveFocus()
            }

            Text {
                Layout.leftMargin: 30
                text: Texts.tr("verification_code", Texts.revision)
                font.pixelSize: 18
                font.bold: true
                color: Theme.textColor
            }
            RowLayout {
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                visible: page.contactType === "username"
                spacing: 12
                Rectangle {
                    Layout.preferredWidth: 100
                    Layout.preferredHeight: 100
                    color: Theme.surfaceColor
                    radius: 4
                    BusyIndicator {
                        anchors.centerIn: parent
                        running: page.form ? page.form.captchaLoading : false
                        visible: running
                    }
                    Image {
                        anchors.fill: parent
                        anchors.margins: 2
                        visible: page.form ? !page.form.captchaLoading : false
                        fillMode: Image.PreserveAspectFit
                        source: page.form ? page.form.captchaImage : ""
                    }
                    MaterialIcon {
                        anchors.centerIn: parent
                        visible: page.form ? !page.form.captchaLoading && page.form.captchaImage === "" : false
                        codePoint: 0xe3f4
                        size: 48
                        color: Theme.neutralColor
                    }
                }
                IconButton {
                    objectName: "captchaReload"
                    visible: page.form ? !page.form.captchaLoading && page.form.countdown === 0 : false
                    ToolTip.visible: hovered
                    ToolTip.text: Texts.tr("reload", Texts.revision)
                    codePoint: 0xe5d5
                    iconColor: Theme.textColor
                    onClicked: if (page.form) page.form.resend()
                }
            }
            CodeRow {
                id: codeRow
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                contactType: page.contactType
                hint: Texts.tr("placeholder_verification_code", Texts.revision)
                countdown: page.form ? page.form.countdown : 0
                text: page.form ? page.form.code : ""
                onTextChanged: if (page.form) page.form.code = text
                onResend: if (page.form) page.form.resend()
                onSubmitted: if (page.form && page.purpose === "pass_set") page.form.submit()
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 30
                Layout.rightMargin: 30
                visible: page.purpose === "register"
                Text {
                    text: Texts.tr("referral_code_field", Texts.revision)
                    font.pixelSize: 18
                    font.bold: true
                    color: Theme.textColor
                }
                AccountTextField {
                    Layout.fillWidth: true
                    placeholderText: Texts.tr("placeholder_referral_code", Texts.revision)
                    text: page.form ? page.form.referral : ""
                    onTextEdited: if (page.form) page.form.referral = text
                }
                CheckBox {
                    Layout.fillWidth: true
                    checked: page.form ? page.form.newsletter : true
                    text: Texts.tr("signup_agreement_checkbox", Texts.revision)
                    Accessible.name: text
                    Keys.onReturnPressed: { toggle(); toggled(); }
                    Keys.onEnterPressed: { toggle(); toggled(); }
                    onToggled: if (page.form) page.form.newsletter = checked
                    contentItem: Text {
                        leftPadding: parent.indicator.width + parent.spacing
                        text: parent.text
                        font.pixelSize: 16
                        color: Theme.textColor
                        wrapMode: Text.Wrap
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }

            PillButton {
                objectName: "registerButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                Layout.bottomMargin: 24
                Layout.maximumWidth: page.width - 60
                label: Texts.tr(page.purpose, Texts.revision)
                busyProgress: page.form && page.form.busy ? 1 : 0
                onClicked: if (page.form) page.form.submit()
            }
        }
    }
}
