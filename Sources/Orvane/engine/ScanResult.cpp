/*
 * Decodes the "scan" reply into a ScanResult. Each field is read through one ReplyObject built
 * with the value's path, and each item and skipped entry is decoded by its own type's decode
 * function.
 */
#include "ScanResult.h"

#include "ReplyObject.h"

ScanResult ScanResult::decode(const QJsonValue &value, const QString &path)
{
    const ReplyObject object(value, path);
    ScanResult result;
    result.items = object.array<Item>("items", &Item::decode);
    result.inputType = object.string("inputType");
    result.hasAudio = object.boolean("hasAudio");
    result.hasTgaSeq = object.boolean("hasTgaSeq");
    // "skipped" is read only when the member is present, so a reply without it leaves the list
    // empty; its entries are decoded under that member's own path.
    if (const std::optional<QJsonValue> skipped = object.member("skipped"))
        result.skipped = ReplyObject::asArray<Skipped>(*skipped, object.path("skipped"), &Skipped::decode);
    return result;
}

ScanResult::Skipped ScanResult::Skipped::decode(const QJsonValue &value, const QString &path)
{
    const ReplyObject object(value, path);
    return Skipped {object.string("path"), object.string("reason")};
}
