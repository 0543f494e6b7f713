#pragma once

struct AVCodecContext;
struct AVCodecParameters;
struct AVCodecParserContext;
struct AVPacket;

// The codec's parser over whole picture packets: what it reads from a packet's headers (picture type,
// keyframe, order count) without decoding. Owned by one reader; any thread.
class PacketParser
{
public:
    // No parser when the codec has none.
    explicit PacketParser(const AVCodecParameters *par);
    ~PacketParser();
    PacketParser(const PacketParser &) = delete;
    PacketParser &operator=(const PacketParser &) = delete;

    bool isOpen() const { return m_parser != nullptr; }
    // Reads the next packet of the stream (in file order); the parser's state then describes it.
    // nullptr when there is no parser.
    const AVCodecParserContext *parse(const AVPacket *packet);

private:
    AVCodecParserContext *m_parser = nullptr;
    AVCodecContext *m_codec = nullptr;
};
