/*
 * Builds the parts of a voice-bank installation in memory and writes them below one common root:
 * model files, PNG pictures, signed vpl metadata and an XML property-list registry. A VoiceSpec
 * drives both writeVoice and registryEntry, which take the base folder from the same id, so the
 * registry points at the files written. Metadata runs from JSON text through makeSignedVpl, which
 * scrambles and signs it, to encodeVpl, which lays out header, lengths and bytes. Files are
 * written through writeBytes, which throws when it fails, and generated content depends on the
 * seed alone.
 */
#include "tools/voicegen/bank/BankWriter.h"

#include "settings/AppDataFolders.h"
#include "synthlib/core/ModelFile.h"
#include "tools/voicegen/ModelWriter.h"
#include "tools/voicegen/TimingModelBuilder.h"
#include "voicebank/VoiceBankSettings.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

namespace voicegen
{
namespace
{
// Works byte by byte, yet leaves UTF-8 text intact, since the bytes of a multi-byte character are
// all 0x80 or above and match no case. Apostrophes can stay because the result is only placed
// between tags, not in attributes.
std::string escapeXml (const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The payload keystream of the vpl format: the model container's xorshift128 started from the shared
// vpl seed words, applied in place.
void scramble (std::vector<uint8_t>& bytes)
{
    const auto& seed = VoiceBank::Settings::kVplScramblerSeed;
    Dorn::ModelKeystream keystream (seed[0]);
    // All four state words must be in place before the first next(), or the whole stream differs.
    keystream.y = seed[1];
    keystream.z = seed[2];
    keystream.w = seed[3];
    // One keystream word covers four bytes, lowest byte first, and the inner bound handles a short
    // tail: 6 bytes use the whole first word and the low two bytes of the second. As this is an
    // XOR, a second call restores the input.
    for (size_t i = 0; i < bytes.size(); i += 4)
    {
        const uint32_t word = keystream.next();
        for (size_t b = 0; b < 4 && i + b < bytes.size(); ++b)
            bytes[i + b] ^= uint8_t (word >> (8 * b));
    }
}

juce::File childPath (juce::File folder, const std::vector<std::string>& parts)
{
    for (const auto& part : parts)
        folder = folder.getChildFile (juce::String (part));
    return folder;
}

std::vector<uint8_t> pictureBytes (uint32_t seed, int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    // The product wraps at 32 bits and its upper 24 bits become red, green and blue, which sets
    // neighbouring seeds far apart; the OR makes the colour opaque. Seed 1 gives 0x9e3779b1, so
    // the colour is 0xff9e3779.
    const auto colour = juce::Colour ((juce::uint32) (0xff000000u | (seed * 2654435761u >> 8)));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixelAt (x, y, (x + y) % 2 == 0 ? colour : colour.contrasting());
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    const auto* data = static_cast<const uint8_t*> (out.getData());
    // Copies the bytes out, because the stream's buffer ends with this function.
    return { data, data + out.getDataSize() };
}

// A container with the given magic around a one-key JSON text, so it carries no network to run.
std::vector<uint8_t> placeholderModel (const char* magic, uint32_t seed)
{
    const std::string json = "{\"placeholder\":true}";
    return EncodeModelContainer (json, magic, seed);
}

// Unlike a placeholder, this is a complete model file of the default shape with weights drawn from
// the seed.
std::vector<uint8_t> timingModel (uint32_t seed)
{
    const TimingModelShape shape;
    return TimingModelFile (shape, TimingSeededWeights (shape, seed, 0.1f), seed);
}
}   // namespace

//==============================================================================
SigningKeys makeSigningKeys (int bits, uint32_t seed)
{
    // Spreads one seed over the eight that createKeyPair takes by stepping a linear congruential
    // generator in wrapping 32-bit arithmetic. Passing seeds replaces the random ones JUCE would
    // draw itself, which is what makes the pair repeatable; changing a constant or the count
    // changes every key.
    int seeds[8];
    uint32_t s = seed;
    for (auto& v : seeds)
    {
        s = s * 1664525u + 1013904223u;
        v = int (s);
    }
    SigningKeys keys;
    juce::RSAKey::createKeyPair (keys.publicKey, keys.privateKey, bits, seeds, 8);
    return keys;
}

//==============================================================================
PlistValue PlistValue::string (std::string text)
{
    PlistValue v;
    v.kind = Kind::string;
    v.text = std::move (text);
    return v;
}

PlistValue PlistValue::integer (std::string text)
{
    PlistValue v;
    v.kind = Kind::integer;
    v.text = std::move (text);
    return v;
}

PlistValue PlistValue::real (std::string text)
{
    PlistValue v;
    v.kind = Kind::real;
    v.text = std::move (text);
    return v;
}

PlistValue PlistValue::boolean (bool value)
{
    PlistValue v;
    v.kind = Kind::boolean;
    // The text doubles as the element name: toXml writes it as <true/> or <false/>, unescaped.
    v.text = value ? "true" : "false";
    return v;
}

PlistValue PlistValue::dictionary()
{
    PlistValue v;
    v.kind = Kind::dictionary;
    return v;
}

// Answers *this so calls can be chained. On a fresh dictionary() that reference is to a temporary,
// so the chain's result has to be copied in the same statement, as registryEntry does with auto.
// The kind is not checked: members set on a string or number are kept but toXml ignores them.
PlistValue& PlistValue::set (const std::string& key, PlistValue value)
{
    if (auto* existing = find (key))
        *existing = std::move (value);
    else
        members.emplace_back (key, std::move (value));
    return *this;
}

PlistValue& PlistValue::remove (const std::string& key)
{
    std::erase_if (members, [&key] (const auto& m) { return m.first == key; });
    return *this;
}

// The pointer leads into the members vector, so a later set() that appends, or a remove(), can
// leave it dangling.
PlistValue* PlistValue::find (const std::string& key)
{
    for (auto& m : members)
        if (m.first == key)
            return &m.second;
    return nullptr;
}

std::string PlistValue::toXml() const
{
    switch (kind)
    {
        case Kind::dictionary:
        {
            std::string xml = "<dict>\n";
            // Members come out in the order they were first set, each value writing itself
            // recursively, so nested dictionaries need no extra handling.
            for (const auto& [key, value] : members)
                xml += "<key>" + escapeXml (key) + "</key>\n" + value.toXml();
            return xml + "</dict>\n";
        }
        case Kind::string: return "<string>" + escapeXml (text) + "</string>\n";
        case Kind::integer: return "<integer>" + escapeXml (text) + "</integer>\n";
        case Kind::real: return "<real>" + escapeXml (text) + "</real>\n";
        case Kind::boolean: return "<" + text + "/>\n";
    }
    return {};
}

std::string PlistValue::toDocument() const
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + toXml() + "</plist>\n";
}

//==============================================================================
std::vector<uint8_t> signPayload (const std::vector<uint8_t>& scrambledPayload, const juce::RSAKey& privateKey)
{
    juce::BigInteger value;
    // The first digest byte becomes the lowest byte of the number, and toMemoryBlock uses the same
    // order on the way out.
    value.loadFromMemoryBlock (juce::MD5 (scrambledPayload.data(), scrambledPayload.size()).getRawChecksumData());
    privateKey.applyToValue (value);
    const auto block = value.toMemoryBlock();
    const auto* data = static_cast<const uint8_t*> (block.getData());
    std::vector<uint8_t> signature (data, data + block.getSize());
    // In little-endian order the zeros at the back are the number's leading zeros, so dropping
    // them keeps its value: 34 12 00 00 becomes 34 12, still 0x1234. The signature can therefore
    // be shorter than the key, and its length field records the stripped size.
    while (! signature.empty() && signature.back() == 0)
        signature.pop_back();   // the value's own bytes, without padding
    return signature;
}

VplFile makeSignedVpl (const std::string& text, const juce::RSAKey& privateKey)
{
    VplFile file;
    file.payload.assign (text.begin(), text.end());
    scramble (file.payload);
    // Has to follow scramble(), because the digest covers the payload as stored. Changing the
    // payload after this leaves a signature that no longer matches it.
    file.signature = signPayload (file.payload, privateKey);
    return file;
}

namespace
{
// Parts laid end to end into one buffer sized up front.
std::vector<uint8_t> concatenate (std::initializer_list<const std::vector<uint8_t>*> parts)
{
    // The parts are passed as pointers and must outlive the call, which is why the encoders hold
    // each field in a named local first. An empty part adds nothing.
    size_t size = 0;
    for (const auto* p : parts)
        size += p->size();
    std::vector<uint8_t> out (size);
    size_t at = 0;
    for (const auto* p : parts)
    {
        std::copy (p->begin(), p->end(), out.begin() + std::ptrdiff_t (at));
        at += p->size();
    }
    return out;
}

// Shifts instead of copying memory, so the order does not depend on the host: 0x01020304 becomes
// 04 03 02 01.
std::vector<uint8_t> le32 (uint32_t v)
{
    return { uint8_t (v), uint8_t (v >> 8), uint8_t (v >> 16), uint8_t (v >> 24) };
}
}   // namespace

// An overridden length changes only the number written; the signature and payload still follow in
// full. Without overrides, a 128-byte signature and a 300-byte payload give 4 + 128 + 4 + 300 =
// 436 bytes.
std::vector<uint8_t> encodeSignedBlock (const VplFile& f)
{
    const auto signatureLength = le32 (f.signatureLength.value_or (uint32_t (f.signature.size())));
    const auto payloadLength = le32 (f.payloadLength.value_or (uint32_t (f.payload.size())));
    return concatenate ({ &signatureLength, &f.signature, &payloadLength, &f.payload, &f.trailing });
}

std::vector<uint8_t> encodeVpl (const VplFile& f)
{
    const auto block = encodeSignedBlock (f);
    const std::vector<uint8_t> magic (f.magic.begin(), f.magic.end()), version { f.version };
    // The 12 header bytes are the three-byte default magic, one version byte and two 32-bit
    // fields. The offset counts from the start of the file, so a gap of 4 bytes gives 16, while
    // the size below leaves header and gap out.
    const auto offset = le32 (uint32_t (f.dataOffset.value_or (int32_t (12 + f.gap.size()))));
    const auto size = le32 (f.dataSize.value_or (uint32_t (block.size())));
    return concatenate ({ &magic, &version, &offset, &size, &f.gap, &block });
}

//==============================================================================
std::string componentMetadataJson (const std::string& componentId, const std::vector<MetadataText>& texts,
                                   const std::string& image, const std::string& thumbnail, const std::string& vmot,
                                   bool imageShadow)
{
    juce::Array<juce::var> textArray;
    for (const auto& t : texts)
    {
        // Not a leak: DynamicObject is reference counted, and the var built from it below takes
        // ownership. The same holds for the document object.
        auto* element = new juce::DynamicObject();
        element->setProperty ("language", juce::String (t.language));
        element->setProperty ("name", juce::String::fromUTF8 (t.name.c_str()));
        element->setProperty ("description", juce::String::fromUTF8 (t.description.c_str()));
        textArray.add (juce::var (element));
    }
    auto* document = new juce::DynamicObject();
    document->setProperty ("schemaVersion", "1.0.0");
    document->setProperty ("componentId", juce::String (componentId));
    document->setProperty ("texts", textArray);
    document->setProperty ("image", juce::String (image));
    document->setProperty ("thumbnail", juce::String (thumbnail));
    document->setProperty ("vmot", juce::String (vmot));
    document->setProperty ("imageShadow", imageShadow);
    return juce::JSON::toString (juce::var (document)).toStdString();
}

//==============================================================================
BankInstallation::BankInstallation (juce::File root)
    : commonRoot (std::move (root))
{
}

juce::File BankInstallation::registryFile() const
{
    return childPath (commonRoot, VoiceBank::Settings::registryFolderParts())
        .getChildFile (juce::String (VoiceBank::Settings::registryFileName()));
}

juce::File BankInstallation::baseFolder (const std::string& voiceId) const
{
    return commonRoot.getChildFile ("InstalledVoiceData").getChildFile (juce::String (voiceId));
}

juce::File BankInstallation::componentFolder (const std::string& voiceId, int candidate) const
{
    auto product = commonRoot;
    for (const auto& part : AppDataFolders::productSubPath())
        product = product.getChildFile (part);
    // at() throws for a candidate outside the list. A negative one turns into a huge index and
    // throws as well, so writeVoice returns before it gets here with -1.
    const auto names = VoiceBank::Settings::componentCandidateNames();
    return product.getChildFile (juce::String (VoiceBank::Settings::componentRootName()))
        .getChildFile (juce::String (names.at (size_t (candidate))))
        .getChildFile (juce::String (voiceId));
}

juce::File BankInstallation::sharedModelFolder() const
{
    auto folder = commonRoot;
    for (const auto& part : VoiceBank::Settings::sharedModelFolderParts())
        folder = folder.getChildFile (juce::String (part));
    return folder;
}

PlistValue BankInstallation::registryEntry (const VoiceSpec& v) const
{
    namespace S = VoiceBank::Settings;
    auto version = PlistValue::dictionary()
                       .set (S::kVersionMajorKey, PlistValue::integer (v.major))
                       .set (S::kVersionMinorKey, PlistValue::integer (v.minor))
                       .set (S::kVersionThirdKey, PlistValue::integer (v.third));
    auto entry = PlistValue::dictionary()
                     .set (S::kVoiceNameKey, PlistValue::string (v.name))
                     .set (S::kVoiceText2Key, PlistValue::string (v.text2))
                     .set (S::kVoiceText3Key, PlistValue::string (v.text3))
                     .set (S::kVoiceRelativePathKey, PlistValue::string (v.relativePath))
                     .set (S::kVoiceText5Key, PlistValue::string (v.text5))
                     .set (S::kVoiceSingerIdsKey, PlistValue::integer (int64_t (v.singerIds)));
    // Without a timing singer the key is left out altogether, not written with a default value.
    if (v.timingSinger)
        entry.set (S::kVoiceTimingSingerKey, PlistValue::integer (int64_t (*v.timingSinger)));
    // An absolute path, so an installation moved to another root needs its registry written again.
    entry.set (S::kVoiceBaseFolderKey, PlistValue::string (baseFolder (v.id).getFullPathName().toStdString()))
        .set (S::kVoiceVersionKey, version);
    return entry;
}

// Nests the entries as root, section, voice table, voice id. Since set() replaces, of two entries
// with the same id the later one wins but keeps the earlier one's place.
PlistValue BankInstallation::registryDocument (const std::vector<std::pair<std::string, PlistValue>>& entries)
{
    auto table = PlistValue::dictionary();
    for (const auto& [id, entry] : entries)
        table.set (id, entry);
    auto section = PlistValue::dictionary().set (VoiceBank::Settings::kRegistryVoiceTableKey, table);
    return PlistValue::dictionary().set (VoiceBank::Settings::kRegistrySectionKey, section);
}

// Replaces the whole file; voices registered by an earlier call stay only if they are in this
// document too.
void BankInstallation::writeRegistry (const PlistValue& document) const
{
    const auto text = document.toDocument();
    writeBytes (registryFile(), std::vector<uint8_t> (text.begin(), text.end()));
}

void BankInstallation::writeRegistry (const std::vector<VoiceSpec>& voices) const
{
    std::vector<std::pair<std::string, PlistValue>> entries;
    for (const auto& v : voices)
        entries.emplace_back (v.id, registryEntry (v));
    writeRegistry (registryDocument (entries));
}

// The two picture names must match the files writeVoice puts into the component folder.
std::string BankInstallation::defaultMetadata (const VoiceSpec& v)
{
    return componentMetadataJson (
        v.id, { { "en-US", v.name + " (EN)", "A synthetic voice for tests." }, { "ja-JP", v.name + " (JA)", "" } },
        "image.png", "thumbnail.png", "", true);
}

void BankInstallation::writeVoice (const VoiceSpec& v, const juce::RSAKey& privateKey) const
{
    namespace S = VoiceBank::Settings;
    // Only the extension is swapped for each model, so voice/voice.vdb yields files named voice in
    // the folder voice; the .vdb file itself is not written.
    const auto voiceData = baseFolder (v.id).getChildFile (juce::String (v.relativePath));
    writeBytes (voiceData.withFileExtension (juce::String (S::timbreModelExtension())),
                ! v.timbreModel.empty() ? v.timbreModel : placeholderModel ("VTBR", v.seed));
    if (v.ownPitchModel)
        writeBytes (voiceData.withFileExtension (juce::String (S::pitchModelExtension())),
                    ! v.pitchModel.empty() ? v.pitchModel : placeholderModel ("VPIT", v.seed));
    // Bytes given in the spec come first, then a placeholder if asked for, then a generated model.
    // The timbre and pitch models above have no generated form and fall back to a placeholder even
    // when placeholderModels is false.
    if (v.ownTimingModel)
        writeBytes (voiceData.withFileExtension (juce::String (S::timingModelExtension())),
                    ! v.timingModel.empty()   ? v.timingModel
                        : v.placeholderModels ? placeholderModel ("VTMG", v.seed)
                                              : timingModel (v.seed));

    // Such a voice has its models but neither pictures nor metadata.
    if (v.componentCandidate < 0)
        return;
    const auto folder = componentFolder (v.id, v.componentCandidate);
    // A folder that already exists counts as success, so a voice can be written over an earlier
    // one.
    if (! folder.createDirectory())
        throw std::runtime_error ("cannot create " + folder.getFullPathName().toStdString());
    writeBytes (folder.getChildFile ("image.png"), pictureBytes (v.seed, 8));
    // The next seed gives the thumbnail other colours than the image, so the two can be told
    // apart.
    writeBytes (folder.getChildFile ("thumbnail.png"), pictureBytes (v.seed + 1, 4));
    if (v.writeMetadataFile)
        writeBytes (folder.getChildFile (juce::String (S::metadataFileName())),
                    encodeVpl (makeSignedVpl (v.metadataJson.value_or (defaultMetadata (v)), privateKey)));
}

void BankInstallation::writeSharedModels (uint32_t seed, bool placeholders) const
{
    namespace S = VoiceBank::Settings;
    // Both shared models have this base name and differ only in extension.
    const auto base = sharedModelFolder().getChildFile (juce::String (S::defaultModelName()));
    writeBytes (base.withFileExtension (juce::String (S::pitchModelExtension())), placeholderModel ("VPIT", seed));
    writeBytes (base.withFileExtension (juce::String (S::timingModelExtension())),
                placeholders ? placeholderModel ("VTMG", seed) : timingModel (seed));
}

// Folder names and registry keys come from this id, so changing the generator or the number of
// draws would rename every generated voice.
std::string voiceIdForSeed (uint32_t seed)
{
    juce::Random random ((juce::int64) seed);
    juce::uint8 bytes[16];
    for (auto& b : bytes)
        b = juce::uint8 (random.nextInt (256));
    return juce::Uuid (bytes).toDashedString().toUpperCase().toStdString();
}

void writeBytes (const juce::File& file, const std::vector<uint8_t>& bytes)
{
    (void) file.getParentDirectory().createDirectory();
    // replaceWithData deletes the file when given no bytes, so empty content is written by
    // deleting any old file and creating a new one. deleteFile also succeeds when there was
    // nothing to delete.
    const bool written =
        bytes.empty() ? file.deleteFile() && file.create().wasOk() : file.replaceWithData (bytes.data(), bytes.size());
    // The result of creating the folder is ignored above, so a failure there is caught here.
    if (! file.getParentDirectory().exists() || ! written)
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
}
}   // namespace voicegen
