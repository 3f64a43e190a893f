#!/usr/bin/env python3
"""Reads glyph range files with protobuf's own runtime, independently of the engine's reader.

    read_glyph_ranges.py FILE...

Prints, for each file, "file NAME FONTSTACK RANGE GLYPHS" and then one line per glyph:
"glyph ID WIDTH HEIGHT LEFT TOP ADVANCE BITMAP_LENGTH CHECKSUM", where the checksum is the sum of
(index + 1) * byte over the bitmap, modulo 2^32. Exits non-zero when a file does not parse or a
glyph lacks one of its fields."""

import os
import sys

from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

Field = descriptor_pb2.FieldDescriptorProto


def range_file_class():
    proto = descriptor_pb2.FileDescriptorProto(name="glyph_range.proto", package="check", syntax="proto2")
    glyph = proto.message_type.add(name="Glyph")
    for name, number, kind in [
        ("id", 1, Field.TYPE_UINT32),
        ("bitmap", 2, Field.TYPE_BYTES),
        ("width", 3, Field.TYPE_UINT32),
        ("height", 4, Field.TYPE_UINT32),
        ("left", 5, Field.TYPE_SINT32),
        ("top", 6, Field.TYPE_SINT32),
        ("advance", 7, Field.TYPE_UINT32),
    ]:
        glyph.field.add(name=name, number=number, type=kind, label=Field.LABEL_OPTIONAL)
    stack = proto.message_type.add(name="FontStack")
    stack.field.add(name="name", number=1, type=Field.TYPE_STRING, label=Field.LABEL_OPTIONAL)
    stack.field.add(name="range", number=2, type=Field.TYPE_STRING, label=Field.LABEL_OPTIONAL)
    stack.field.add(name="glyphs", number=3, type=Field.TYPE_MESSAGE, type_name=".check.Glyph",
                    label=Field.LABEL_REPEATED)
    ranges = proto.message_type.add(name="RangeFile")
    ranges.field.add(name="stacks", number=1, type=Field.TYPE_MESSAGE, type_name=".check.FontStack",
                     label=Field.LABEL_REPEATED)
    pool = descriptor_pool.DescriptorPool()
    pool.Add(proto)
    descriptor = pool.FindMessageTypeByName("check.RangeFile")
    if hasattr(message_factory, "GetMessageClass"):
        return message_factory.GetMessageClass(descriptor)
    return message_factory.MessageFactory(pool).GetPrototype(descriptor)


def main():
    RangeFile = range_file_class()
    for path in sys.argv[1:]:
        message = RangeFile()
        with open(path, "rb") as f:
            message.ParseFromString(f.read())
        if len(message.stacks) != 1:
            sys.exit(f"{path}: {len(message.stacks)} font stacks")
        stack = message.stacks[0]
        print("file", os.path.basename(path), stack.name.replace(" ", "_"), stack.range, len(stack.glyphs))
        for glyph in stack.glyphs:
            for name in ("id", "width", "height", "left", "top", "advance"):
                if not glyph.HasField(name):
                    sys.exit(f"{path}: a glyph without {name}")
            checksum = sum((i + 1) * b for i, b in enumerate(glyph.bitmap)) % 2**32
            print("glyph", glyph.id, glyph.width, glyph.height, glyph.left, glyph.top, glyph.advance,
                  len(glyph.bitmap), checksum)


if __name__ == "__main__":
    main()
