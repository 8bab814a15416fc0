#!/usr/bin/perl
# Reads the resources of a Windows program back from its file, without
# Windows: lists them (type, id, language), writes its application manifest
# to MANIFEST and prints its version resource, one value a line.
#
#   perl exe_resources.pl PROGRAM.exe MANIFEST
use strict;
use warnings;
use Encode qw(decode);

my ($exe, $manifest_out) = @ARGV;
open(my $in, '<:raw', $exe) or die "$exe: $!\n";
my $pe = do { local $/; <$in> };

# The section table, after the PE signature, the file header and the
# optional header.
my $at = unpack('V', substr($pe, 0x3c, 4));
substr($pe, $at, 4) eq "PE\0\0" or die "$exe: not a PE file\n";
my ($sections, $optional_size) = unpack('x2 v x12 v', substr($pe, $at + 4, 20));
my ($rsrc, $rsrc_rva);
for my $i (0 .. $sections - 1) {
  my ($name, $rva, $size, $offset) =
    unpack('Z8 x4 V V V', substr($pe, $at + 24 + $optional_size + 40 * $i, 40));
  ($rsrc, $rsrc_rva) = (substr($pe, $offset, $size), $rva) if $name eq '.rsrc';
}
defined $rsrc or die "$exe: no resource section\n";

# The resource tree: type, then id, then language; each leaf gives the
# data's address and size.
sub entries {
  my ($offset) = @_;
  my ($named, $ids) = unpack('x12 v v', substr($rsrc, $offset, 16));
  return map { [unpack('V V', substr($rsrc, $offset + 16 + 8 * $_, 8))] } 0 .. $named + $ids - 1;
}
my %types = (16 => 'RT_VERSION', 24 => 'RT_MANIFEST');
my %data;
for my $type (entries(0)) {
  for my $id (entries($type->[1] & 0x7fffffff)) {
    for my $lang (entries($id->[1] & 0x7fffffff)) {
      my ($rva, $size) = unpack('V V', substr($rsrc, $lang->[1], 8));
      my $kind = $types{$type->[0]} // "type $type->[0]";
      print "resource $kind $id->[0] $lang->[0]\n";
      $data{$kind} = substr($rsrc, $rva - $rsrc_rva, $size);
    }
  }
}

if (defined $data{RT_MANIFEST}) {
  open(my $out, '>:raw', $manifest_out) or die "$manifest_out: $!\n";
  print $out $data{RT_MANIFEST};
}

# A version resource is a tree of nodes: length, value length, type (1:
# text), a UTF-16 key, the value, then the children, each 4-byte aligned.
my $version = $data{RT_VERSION} // exit 0;
sub align { ($_[0] + 3) & ~3 }
sub node {
  my ($offset, $path) = @_;
  my ($length, $value_length, $is_text) = unpack('v v v', substr($version, $offset, 6));
  my $end = $offset + $length;
  my $p = $offset + 6;
  my $key = '';
  for (my $c; ($c = unpack('v', substr($version, $p, 2))) != 0; $p += 2) { $key .= chr $c }
  $p = align($p + 2);
  if ($value_length && $is_text) {  # a string: no children
    my $text = decode('UTF-16LE', substr($version, $p, $end - $p));
    $text =~ s/\0.*//s;
    print "version $path$key: $text\n";
    return $end;
  }
  my $value = substr($version, $p, $value_length);
  if ($key eq 'VS_VERSION_INFO') {
    my ($signature, undef, $file_ms, $file_ls, $product_ms, $product_ls, undef, $flags,
        $os, $type) = unpack('V10', $value);
    $signature == 0xfeef04bd or die "$exe: no VS_FIXEDFILEINFO\n";
    printf "version file %d.%d.%d.%d, product %d.%d.%d.%d, flags %#x, os %#x, type %d\n",
      $file_ms >> 16, $file_ms & 0xffff, $file_ls >> 16, $file_ls & 0xffff,
      $product_ms >> 16, $product_ms & 0xffff, $product_ls >> 16, $product_ls & 0xffff,
      $flags, $os, $type;
  } elsif ($value_length) {
    print "version $path$key:", map({ sprintf ' %#06x', $_ } unpack('v*', $value)), "\n";
  }
  $path = $key eq 'VS_VERSION_INFO' ? '' : "$path$key/";
  for ($p = align($p + $value_length); $p < $end; ) { $p = align(node($p, $path)) }
  return $end;
}
node(0, '');
