/* Writes the libxlsxwriter-made spreadsheets the metadata tests read.
 * Build and run (Debian's libxlsxwriter-dev):
 *   cc make_xlsxwriter.c -o /tmp/make_xlsxwriter -lxlsxwriter && /tmp/make_xlsxwriter <this folder>
 * The files are committed, so the tests need no library. */
#include <stdio.h>
#include <string.h>
#include <xlsxwriter.h>

/* Returns one static buffer, overwritten by every call, so each result must be used at once;
   snprintf cuts a longer path at 4095 bytes. */
static const char *path(const char *folder, const char *name)
{
    static char buffer[4096];
    snprintf(buffer, sizeof buffer, "%s/%s", folder, name);
    return buffer;
}

/* The data sheet comes second and is made active, so a reader must pick the active sheet rather
   than the first. Its row 0 holds a rich string, two formulas with cached results, a boolean, a
   date-time, a date and 0.1. */
static int types(const char *folder)
{
    lxw_workbook *wb = workbook_new(path(folder, "xw_types.xlsx"));
    lxw_worksheet *first = workbook_add_worksheet(wb, "Other");
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Data");
    worksheet_write_string(first, 0, 0, "not active", NULL);

    lxw_format *bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_format *plain = workbook_add_format(wb);
    lxw_rich_string_tuple part1 = {.format = bold, .string = "bold"};
    lxw_rich_string_tuple part2 = {.format = plain, .string = " and plain"};
    lxw_rich_string_tuple *runs[] = {&part1, &part2, NULL};
    worksheet_write_rich_string(ws, 0, 0, runs, NULL);

    worksheet_write_formula_num(ws, 0, 1, "=2*21", NULL, 42);
    worksheet_write_formula_str(ws, 0, 2, "=\"a\"&\"b\"", NULL, "ab");
    worksheet_write_boolean(ws, 0, 3, 1, NULL);

    lxw_format *stamp = workbook_add_format(wb);
    format_set_num_format(stamp, "dd/mm/yyyy hh:mm");
    lxw_datetime when = {2022, 12, 31, 23, 59, 0};
    worksheet_write_datetime(ws, 0, 4, &when, stamp);

    lxw_format *day = workbook_add_format(wb);
    format_set_num_format_index(day, 14);
    lxw_datetime date = {2024, 2, 29, 0, 0, 0};
    worksheet_write_datetime(ws, 0, 5, &date, day);

    worksheet_write_number(ws, 0, 6, 0.1, NULL);
    /* Row 1 holds two empty-looking cells: a styled blank and an empty string. */
    worksheet_write_blank(ws, 1, 0, bold); /* styled blank */
    worksheet_write_string(ws, 1, 1, "", NULL);
    /* Column 27 counted from 0 is AB, and row 2 is the third, so the text matches its own cell
       reference. */
    worksheet_write_string(ws, 2, 27, "AB3", NULL);
    worksheet_activate(ws);
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}

static int inline_strings(const char *folder)
{
    /* Constant-memory mode writes strings inline instead of shared. */
    lxw_workbook_options options = {.constant_memory = LXW_TRUE, .tmpdir = NULL, .use_zip64 = LXW_FALSE};
    lxw_workbook *wb = workbook_new_opt(path(folder, "xw_inline.xlsx"), &options);
    lxw_worksheet *ws = workbook_add_worksheet(wb, NULL);
    worksheet_write_string(ws, 0, 0, "inline text", NULL);
    worksheet_write_number(ws, 0, 1, 2.5, NULL);
    /* This text mixes XML special characters with non-ASCII UTF-8 bytes, which the reader must
       unescape and decode. */
    worksheet_write_string(ws, 1, 0, "<&> \xc3\xa9", NULL);
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}

int main(int argc, char **argv)
{
    const char *folder = argc > 1 ? argv[1] : ".";
    /* Bitwise OR runs both writers even if the first fails, and exits non-zero if either did. */
    return types(folder) | inline_strings(folder);
}
