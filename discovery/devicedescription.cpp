#include "discovery/devicedescription.h"

#include <QXmlStreamReader>

#include <map>
#include <optional>
#include <vector>

DeviceDescription parse_device_description(const std::string& body)
{
    const QString ns = QString::fromLatin1(DEVICE_NAMESPACE);
    QXmlStreamReader reader(QByteArray::fromStdString(body));
    reader.setNamespaceProcessing(true);

    // For each open element: the document-order number of the "device" it is,
    // or -1. The root element never counts as a device.
    std::vector<int> open;
    int devices = 0;
    std::map<int, QString> device_types; // device number -> its first deviceType
    std::optional<QString> friendly_name;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            if (!reader.entityDeclarations().isEmpty())
                return {}; // entities are never expanded: such a document is refused
            break;
        case QXmlStreamReader::EntityReference:
            return {};
        case QXmlStreamReader::StartElement: {
            const bool in_ns = reader.namespaceUri() == ns;
            const int parent = open.empty() ? -1 : open.back();
            if (in_ns && parent >= 0 && reader.name() == QLatin1String("deviceType")) {
                const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                device_types.emplace(parent, text); // keeps the first of each device
                break;
            }
            if (in_ns && parent >= 0 && reader.name() == QLatin1String("friendlyName")) {
                const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                if (!friendly_name)
                    friendly_name = text;
                break;
            }
            const bool device = in_ns && !open.empty() && reader.name() == QLatin1String("device");
            open.push_back(device ? devices++ : -1);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty())
                open.pop_back();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return {};
    DeviceDescription result;
    result.kind = DeviceDescription::Kind::OtherDevice;
    // The first device in document order that has a type decides.
    if (!device_types.empty()) {
        const QString& type = device_types.begin()->second;
        if (!type.isEmpty() && type.contains(QLatin1String("Basic"))) {
            result.kind = DeviceDescription::Kind::BasicDevice;
            result.name = friendly_name.value_or(QString()).toStdString();
        }
    }
    return result;
}
