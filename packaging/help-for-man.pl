#!/usr/bin/perl
# Runs mirvane-cli (the first argument) with the other arguments and writes its output in
# the layout that help2man reads as an option list: the --help text lines its descriptions up
# in one column, and help2man takes a description that starts on the line after its option
# only at 20 or more blanks, and one on the option's line only after two blanks. An option
# whose name reaches the column ("--skip-protected (encode-folder) ...") has its description
# moved to a line of its own; such descriptions, and those already on a line of their own
# ("--exclude-from FILE"), are indented to 20 blanks with their continuation lines. Only the
# "Options:" section is touched.
use strict;
use warnings;

my ($program, @arguments) = @ARGV;
open(my $in, '-|', $program, @arguments) or die "help-for-man: cannot run $program: $!\n";
my @lines = <$in>;
close($in) or exit($? >> 8 || 1);

my $moving = 0;  # the width of the description lines being moved, or 0
my $options = 0;  # inside the option list ("Options:" up to the next heading)
for (my $i = 0; $i < @lines; ++$i) {
  my $line = $lines[$i];
  $options = ($line =~ /^Options:/) if $line =~ /^\S/;
  unless ($options) {
    print $line;
    next;
  }
  my ($next_indent) = ($i + 1 < @lines && $lines[$i + 1] =~ /^( +)\S/) ? length($1) : 0;
  if ($line =~ /^ {1,10}[+-]/ && $line !~ /^ {1,10}[+-]\S.*?  +\S/) {
    $moving = 0;
    my $column = $next_indent;
    if ($column > 0 && $column < 20 && length($line) > $column + 1 &&
        substr($line, $column - 1, 1) eq ' ' && substr($line, $column, 1) ne ' ') {
      # The description starts on the option's line after a single blank.
      print substr($line, 0, $column - 1), "\n";
      print ' ' x 20, substr($line, $column);
      $moving = $column;
      next;
    }
    if ($line =~ /^ {1,10}[+-]\S*( \S+)?\n$/ && $column > 0 && $column < 20) {
      $moving = $column;  # a description on the next lines
    }
    print $line;
    next;
  }
  if ($moving && $line =~ /^ {$moving}\S/) {
    print ' ' x (20 - $moving), $line;
    next;
  }
  $moving = 0;
  print $line;
}
