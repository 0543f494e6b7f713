/*
 * Wraps the codec's parser: each whole packet, fed in file order, leaves the parser's state
 * describing it. When the context cannot take the parameters, the parser is dropped and parse
 * gives nullptr.
 */
#include "PacketParser.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

PacketParser::PacketParser(const AVCodecParameters *par)
    : m_parser(av_parser_init(par->codec_id))
    , m_codec(avcodec_alloc_context3(nullptr))
{
    if (!m_parser || !m_codec || avcodec_parameters_to_context(m_codec, par) < 0) {
        av_parser_close(m_parser);
        m_parser = nullptr;
        return;
    }
    // Packets are whole pictures, so the parser must not hold bytes back for the next packet.
    m_parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
}

PacketParser::~PacketParser()
{
    av_parser_close(m_parser);
    avcodec_free_context(&m_codec);
}

const AVCodecParserContext *PacketParser::parse(const AVPacket *packet)
{
    if (!m_parser)
        return nullptr;
    uint8_t *out = nullptr;
    int outSize = 0;
    // Its output bytes go unused; only the state the parser is left in counts.
    av_parser_parse2(m_parser,
                     m_codec,
                     &out,
                     &outSize,
                     packet->data,
                     packet->size,
                     AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE,
                     packet->pos);
    return m_parser;
}
