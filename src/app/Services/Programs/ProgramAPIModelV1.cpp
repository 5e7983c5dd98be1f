/*
 * Maps one program object of the reply to typed fields, then copies those into a new Program. The
 * describe step pairs each field with its JSON key and transformer and decides which bad values
 * are tolerated; the conversion step replaces what is absent by empty values.
 */
#include "Services/Programs/ProgramAPIModelV1.h"

#include "Services/Programs/Program.h"

void ProgramAPIModelV1::describe(kit::JsonMapping<ProgramAPIModelV1>& m) {
    using Self = ProgramAPIModelV1;
    VLBaseAPIModel::describe(m);
    // The server's number becomes text here, 42 giving "42", because Program keeps its identifier
    // as a string.
    m.field(&Self::identifier, QStringLiteral("identifier"), QStringLiteral("id"),
            kit::JsonTransformers::integerText());
    m.field(&Self::name, QStringLiteral("name"));
    m.field(&Self::masterTemplate, QStringLiteral("masterTemplate"),
            QStringLiteral("master_template"));
    m.field(&Self::templateKey, QStringLiteral("templateKey"), QStringLiteral("template_key"));
    m.field(&Self::customerTemplateIdentifier, QStringLiteral("customerTemplateIdentifier"),
            QStringLiteral("customer_template_id"), kit::JsonTransformers::integerText());
    // The unlock texts only dress the unlock screen: a null or odd "unlock_content" leaves
    // them empty instead of losing the program.
    m.field(&Self::unlockTitle, QStringLiteral("unlockTitle"),
            QStringLiteral("unlock_content.title"), kit::JsonBadValue::ClearsField);
    m.field(&Self::unlockBody, QStringLiteral("unlockBody"), QStringLiteral("unlock_content.body"),
            kit::JsonBadValue::ClearsField);
    // The dotted key reaches into the nested "unlock_content" object. Text that the url
    // transformer turns down clears this field alone.
    m.field(&Self::unlockArtwork, QStringLiteral("unlockArtwork"),
            QStringLiteral("unlock_content.photo_url"), kit::JsonTransformers::url(),
            kit::JsonBadValue::ClearsField);
    m.field(&Self::unlockVideo, QStringLiteral("unlockVideo"),
            QStringLiteral("unlock_content.video_url"), kit::JsonTransformers::url(),
            kit::JsonBadValue::ClearsField);
}

// Each field without a value becomes an empty string or URL. Since a merge copies empty values
// too, a title that the server has dropped also disappears from the stored program. The ordinal is
// left for the caller to set.
std::shared_ptr<Program> ProgramAPIModelV1::program() const {
    auto p = std::make_shared<Program>();
    p->setIdentifier(identifier.valueOr(QString()));
    p->setName(name.valueOr(QString()));
    p->setMasterTemplate(masterTemplate.valueOr(QString()));
    p->setTemplateKey(templateKey.valueOr(QString()));
    p->setCustomerTemplateIdentifier(customerTemplateIdentifier.valueOr(QString()));
    p->setUnlockTitle(unlockTitle.valueOr(QString()));
    p->setUnlockBody(unlockBody.valueOr(QString()));
    p->setUnlockArtwork(unlockArtwork.valueOr(QUrl()));
    p->setUnlockVideo(unlockVideo.valueOr(QUrl()));
    return p;
}
